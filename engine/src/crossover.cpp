// Crossover bank: a balanced tree of Linkwitz-Riley order-2 splits, with a
// first-order allpass on every opposite branch so the bands sum to an allpass.
#include "mbc_engine.h"

#include "allocation.h"

#include <cstring>

namespace
{

// A record with b bands uses the b-1 frequencies w[0..b-2] and b-1 tree nodes.
constexpr int32_t kMaxBands = MBC_CROSSOVER_MAX_FREQUENCIES + 1;
constexpr int32_t kCascadeDegree = 8;   // room per cascade in the analysis operations
constexpr int32_t kCascadeDoubles = 9;  // three sections per cascade
constexpr int32_t kMaxPathNodes = 4;    // depth of the tree for nine bands

bool validRecord (const MbcCrossoverParams& p)
{
    // Also bounds numBands * maxBlock to int32, since setParameters computes that product in
    // int32; only the first numBands-1 frequencies are checked.
    if (p.numBands < 1 || p.numBands > kMaxBands || p.maxBlock < 1)
        return false;
    if (int64_t { p.numBands } * p.maxBlock > INT32_MAX)
        return false;
    for (int32_t k = 0; k < p.numBands - 1; ++k)
        if (! (p.w[k] >= MBC_CROSSOVER_W_MIN && p.w[k] <= MBC_CROSSOVER_W_MAX)) // NaN fails
            return false;
    return true;
}

// Band k starts at k * maxBlock in one shared block, which needs room for numBands * maxBlock
// floats and bands room for numBands pointers.
void pointBands (MbcCrossover* x)
{
    for (int32_t k = 0; k < x->params.numBands; ++k)
        x->bands[k] = x->bandMemory + int64_t { k } * x->params.maxBlock;
}

// Node i splits bands 0..i from i+1.. at w[i] and covers split indices lo..hi; the tree is built
// root first, so each ancestor's cascades are already cleared and loaded when a descendant appends
// its allpass to them.
int32_t buildNode (MbcCrossover* x, int32_t i, int32_t lo, int32_t hi)
{
    MbcCrossoverNode& node = x->nodes[i];
    const double w = x->params.w[i];
    node.index = i;

    int32_t r = node.lowpass->clear (node.lowpass);
    if (r == MBC_OK)
        r = node.lowpass->addLinkwitzRileyLowpass (node.lowpass, 2, w);
    if (r == MBC_OK)
        r = node.highpass->clear (node.highpass);
    if (r == MBC_OK)
        r = node.highpass->addLinkwitzRileyHighpass (node.highpass, 2, w);

    // This split's phase goes onto the branch of every ancestor it is not on.
    for (MbcCrossoverNode *child = &node, *a = node.parent; r == MBC_OK && a != nullptr; child = a, a = a->parent)
    {
        // The ancestor branch that does not lead to this node takes the allpass, so the root's
        // highpass carries one allpass per split in its low subtree and both sides of each split
        // share the same phase.
        MbcFilter* opposite = child == a->low ? a->highpass : a->lowpass;
        r = opposite->addAllpass (opposite, 2, w);
    }
    if (r != MBC_OK)
        return r;

    // Children are linked before they are built, so their walk up finds
    // which side of this node they are on.
    node.low = nullptr;
    node.high = nullptr;
    if (i > lo)
    {
        // Midpoints keep the tree balanced: with nine bands the root is split 3, its children 1
        // and 5, and the deepest path 3, 5, 6, 7 has four nodes.
        const int32_t m = lo + (i - lo - 1) / 2;
        node.low = &x->nodes[m];
        x->nodes[m].parent = &node;
        if ((r = buildNode (x, m, lo, i - 1)) != MBC_OK)
            return r;
    }
    if (hi > i)
    {
        const int32_t m = i + (hi - i + 1) / 2;
        node.high = &x->nodes[m];
        x->nodes[m].parent = &node;
        if ((r = buildNode (x, m, i + 1, hi)) != MBC_OK)
            return r;
    }
    return MBC_OK;
}

// The root is split (b-2)/2 over splits 0..b-2, e.g. 1 for four bands; with one band there is no
// tree and process only copies the input into band 0.
int32_t build (MbcCrossover* x)
{
    const int32_t b = x->params.numBands;
    x->root = nullptr;
    if (b < 2)
        return MBC_OK;
    const int32_t r = (b - 2) / 2;
    x->root = &x->nodes[r];
    x->root->parent = nullptr;
    return buildNode (x, r, 0, b - 2);
}

// Grows the node array to `count` nodes, each new one with its two cascades.
int32_t growNodes (MbcCrossover* x, int32_t count)
{
    MbcCrossoverNode* grown = mbc::allocateZeroed<MbcCrossoverNode> (x->allocator, count);
    if (grown == nullptr)
        return MBC_ERR_ALLOC;
    // Existing nodes are copied bitwise with their cascades; their stale tree links are rewritten
    // by the build that setParameters runs next.
    if (x->nodes != nullptr)
        std::memcpy (static_cast<void*> (grown), x->nodes, sizeof (MbcCrossoverNode) * static_cast<size_t> (x->nodeCount));
    int32_t result = MBC_OK;
    for (int32_t k = x->nodeCount; k < count && result == MBC_OK; ++k)
    {
        grown[k].lowpass = mbcFilterCreate (&x->allocator);
        // Creation stops at the first failure, and later nodes stay null.
        grown[k].highpass = grown[k].lowpass != nullptr ? mbcFilterCreate (&x->allocator) : nullptr;
        if (grown[k].highpass == nullptr)
            result = MBC_ERR_ALLOC;
    }
    // The old array is released even on failure, since its cascades now belong to grown.
    mbc::releaseBlock (x->allocator, x->nodes);
    x->nodes = grown;
    x->nodeCount = count; // destroy skips the cascades a failure left null
    x->root = nullptr;    // pointed into the old array
    return result;
}

void destroy (MbcCrossover* x)
{
    if (x == nullptr)
        return;
    for (int32_t k = 0; k < x->nodeCount; ++k)
    {
        if (x->nodes[k].lowpass != nullptr)
            x->nodes[k].lowpass->destroy (x->nodes[k].lowpass);
        if (x->nodes[k].highpass != nullptr)
            x->nodes[k].highpass->destroy (x->nodes[k].highpass);
    }
    mbc::releaseBlock (x->allocator, x->nodes);
    mbc::releaseBlock (x->allocator, x->bands);
    mbc::releaseBlock (x->allocator, x->bandMemory);
    mbc::destroyObject (x);
}

// Any thread; allocates only when bands, nodes or maxBlock grow.
int32_t setParameters (MbcCrossover* x, const MbcCrossoverParams* p)
{
    if (x == nullptr || p == nullptr)
        return MBC_ERR_NULL;
    if (x->error != MBC_OK)
        return x->error;
    if (! validRecord (*p))
        return MBC_ERR_INVALID;

    const MbcCrossoverParams old = x->params;
    const int32_t b = p->numBands;
    const int32_t samples = b * p->maxBlock;
    const bool reallocate = samples > x->bufferCapacity || b > x->bandCapacity;
    // Any change of band count or of a used frequency reloads every cascade through build.
    bool rebuild = b != old.numBands;
    for (int32_t k = 0; k < b - 1; ++k)
        rebuild = rebuild || p->w[k] != old.w[k];
    // Stored before any allocation, so after a failure the object holds the new record and a
    // sticky MBC_ERR_ALLOC.
    x->params = *p;

    if (reallocate)
    {
        // The contents are not kept, so the old blocks go first.
        mbc::releaseBlock (x->allocator, x->bandMemory);
        mbc::releaseBlock (x->allocator, x->bands);
        // Capacities only grow; e.g. going from 4 bands of 256 to 2 bands of 1024 needs 2048
        // floats, so both blocks are reallocated while the table keeps room for 4 bands.
        x->bufferCapacity = samples > x->bufferCapacity ? samples : x->bufferCapacity;
        x->bandCapacity = b > x->bandCapacity ? b : x->bandCapacity;
        x->bandMemory = mbc::allocateZeroed<float> (x->allocator, x->bufferCapacity);
        x->bands = x->bandMemory != nullptr ? mbc::allocateZeroed<float*> (x->allocator, x->bandCapacity) : nullptr;
        if (x->bands == nullptr)
            return x->error = MBC_ERR_ALLOC;
        pointBands (x);
    }
    else if (b != old.numBands || p->maxBlock != old.maxBlock)
        pointBands (x);

    // Too few nodes: grow to exactly b-1 and always build, because growNodes dropped the root;
    // surplus nodes from a larger earlier setting are kept but not linked into the tree.
    if (x->nodeCount < b - 1)
    {
        if (const int32_t result = growNodes (x, b - 1))
            return x->error = result;
        return x->error = build (x);
    }
    if (rebuild)
        return x->error = build (x);
    return x->error = MBC_OK;
}

// Splits node n's subtree; `lowest` holds the signal of its lowest band.
int32_t split (MbcCrossover* x, const MbcCrossoverNode* n, float* lowest, int32_t count)
{
    for (;;)
    {
        float* upper = x->bands[n->index + 1];
        // The copy has to come before the in-place lowpass, or the highpass would get filtered
        // input.
        std::memcpy (upper, lowest, sizeof (float) * static_cast<size_t> (count));
        int32_t r = n->lowpass->process (n->lowpass, lowest, count);
        if (r == MBC_OK)
            r = n->highpass->process (n->highpass, upper, count);
        if (r == MBC_OK && n->low != nullptr)
            r = split (x, n->low, lowest, count);
        if (r != MBC_OK || n->high == nullptr)
            return r;
        n = n->high;
        lowest = upper;
    }
}

// Audio thread: no allocation, no locks.
int32_t process (MbcCrossover* x, const float* input, int32_t numSamples, float*** bands)
{
    if (x == nullptr || input == nullptr || bands == nullptr)
        return MBC_ERR_NULL;
    if (x->error != MBC_OK)
        return x->error;
    // An empty block returns the band pointers without filtering or touching the error.
    if (numSamples == 0)
    {
        *bands = x->bands;
        return MBC_OK;
    }
    if (numSamples < 0 || numSamples > x->params.maxBlock)
        return MBC_ERR_INVALID;

    // memmove, so input may be band 0's own buffer.
    std::memmove (x->bands[0], input, sizeof (float) * static_cast<size_t> (numSamples));
    const int32_t result = x->root != nullptr ? split (x, x->root, x->bands[0], numSamples) : MBC_OK;
    // A failing cascade makes the error sticky; the band pointers are still handed back.
    x->error = result;
    *bands = x->bands;
    return result;
}

int32_t reset (MbcCrossover* x)
{
    if (x == nullptr)
        return MBC_ERR_NULL;
    if (x->error != MBC_OK)
        return x->error;
    // A single band has no nodes: nothing to reset, and no reason to fail.
    int32_t result = x->nodeCount >= x->params.numBands - 1 ? MBC_OK : MBC_ERR_NULL;
    // Resets both cascades of every node in use and stops at the first failure, which is stored as
    // the sticky error.
    for (int32_t k = 0; k < x->params.numBands - 1 && result == MBC_OK; ++k)
    {
        result = x->nodes[k].lowpass->reset (x->nodes[k].lowpass);
        if (result == MBC_OK)
            result = x->nodes[k].highpass->reset (x->nodes[k].highpass);
    }
    return x->error = result;
}

// The cascades on the way from the root to `band`.
int32_t pathOf (const MbcCrossover* x, int32_t band, MbcFilter* path[kMaxPathNodes])
{
    int32_t length = 0;
    for (const MbcCrossoverNode* n = x->root; n != nullptr && length < kMaxPathNodes;)
    {
        const bool upper = n->index < band;
        path[length++] = upper ? n->highpass : n->lowpass;
        n = upper ? n->high : n->low;
    }
    return length;
}

// *degree is the caller's capacity on entry and the product's degree on exit; a single band gives
// degree 0, numerator and denominator both 1.
int32_t getTransferFunction (MbcCrossover* x, int32_t band, double* numerator, double* denominator, int32_t* degree)
{
    if (x == nullptr || numerator == nullptr || denominator == nullptr || degree == nullptr)
        return MBC_ERR_NULL;
    if (x->error != MBC_OK)
        return x->error;
    if (band < 0 || band >= x->params.numBands || *degree < 0)
        return MBC_ERR_INVALID;

    MbcFilter* path[kMaxPathNodes];
    const int32_t length = pathOf (x, band, path);
    double num[kMaxPathNodes * kCascadeDegree + 1] = { 1.0 };
    double den[kMaxPathNodes * kCascadeDegree + 1] = { 1.0 };
    int32_t total = 0;
    for (int32_t k = 0; k < length; ++k)
    {
        double b[kCascadeDegree + 1], a[kCascadeDegree + 1];
        int32_t d = kCascadeDegree;
        if (const int32_t r = path[k]->getTransferFunction (path[k], b, a, &d))
            return r;
        // Checked before anything reaches the caller's arrays, which stay untouched on any
        // failure.
        if (total + d > *degree)
            return MBC_ERR_CAPACITY;
        // Convolves in place by running i downward: num[i] is overwritten only after every higher
        // index, the only other reader of it, has been computed.
        for (int32_t i = total + d; i >= 0; --i)
        {
            double sn = 0.0, sd = 0.0;
            for (int32_t j = 0; j <= d; ++j)
                if (i - j >= 0 && i - j <= total)
                {
                    sn += b[j] * num[i - j];
                    sd += a[j] * den[i - j];
                }
            num[i] = sn;
            den[i] = sd;
        }
        total += d;
    }
    std::memcpy (numerator, num, sizeof (double) * static_cast<size_t> (total + 1));
    std::memcpy (denominator, den, sizeof (double) * static_cast<size_t> (total + 1));
    *degree = total;
    return MBC_OK;
}

// *count is the capacity in doubles on entry and the number written on exit; each cascade's
// coefficients are laid end to end root first, and the caller's arrays are written only once
// everything fits.
int32_t getSections (MbcCrossover* x, int32_t band, double* b, double* a, int32_t* count)
{
    if (x == nullptr || b == nullptr || a == nullptr || count == nullptr)
        return MBC_ERR_NULL;
    if (x->error != MBC_OK)
        return x->error;
    if (band < 0 || band >= x->params.numBands || *count < 0)
        return MBC_ERR_INVALID;

    MbcFilter* path[kMaxPathNodes];
    const int32_t length = pathOf (x, band, path);
    double bs[kMaxPathNodes * kCascadeDoubles], as[kMaxPathNodes * kCascadeDoubles];
    int32_t total = 0;
    for (int32_t k = 0; k < length; ++k)
    {
        int32_t n = kCascadeDoubles;
        if (const int32_t r = path[k]->getSections (path[k], bs + total, as + total, &n))
            return r;
        if (total + n > *count)
            return MBC_ERR_CAPACITY;
        total += n;
    }
    std::memcpy (b, bs, sizeof (double) * static_cast<size_t> (total));
    std::memcpy (a, as, sizeof (double) * static_cast<size_t> (total));
    *count = total;
    return MBC_OK;
}

} // namespace

extern "C" MbcCrossover* mbcCrossoverCreate (const MbcAllocator* allocator)
{
    MbcCrossover* x = mbc::createObject<MbcCrossover> (allocator);
    if (x == nullptr)
        return nullptr;
    x->destroy = destroy;
    x->setParameters = setParameters;
    x->process = process;
    x->reset = reset;
    x->getTransferFunction = getTransferFunction;
    x->getSections = getSections;

    // Starts as one band with a 32-sample block, no nodes and a null root, so process copies the
    // input to band 0 until setParameters adds splits.
    x->params.numBands = 1;
    x->params.maxBlock = 32;
    x->bandMemory = mbc::allocateZeroed<float> (x->allocator, 32);
    x->bands = x->bandMemory != nullptr ? mbc::allocateZeroed<float*> (x->allocator, 1) : nullptr;
    if (x->bands == nullptr)
    {
        destroy (x);
        return nullptr;
    }
    x->bufferCapacity = 32;
    x->bandCapacity = 1;
    pointBands (x);
    return x;
}
