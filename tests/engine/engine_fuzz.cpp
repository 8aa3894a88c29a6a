// libFuzzer target: arbitrary bytes become engine records, record patches and
// sample blocks (NaN and infinity included). Nothing may crash or touch memory
// outside the lent buffers (AddressSanitizer), and a rejected record must leave
// the engine exactly as it was.
//
// Built with clang by scripts/fuzz-engine.sh.
#include "mbc_engine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Caps the tree's memory so that records asking for millions of channels fail
// with -1 quickly instead of exhausting the machine.
struct Budget
{
    size_t used = 0;
};

constexpr size_t kBudget = 16u << 20;

void* budgetAllocate (void* user, size_t bytes)
{
    auto* b = (Budget*) user;
    if (bytes > kBudget || b->used + bytes > kBudget)
        return nullptr;
    auto* block = (size_t*) std::malloc (bytes + sizeof (size_t) * 2);
    if (block == nullptr)
        return nullptr;
    block[0] = bytes;
    b->used += bytes;
    return block + 2;
}

void budgetRelease (void* user, void* p)
{
    auto* block = (size_t*) p - 2;
    ((Budget*) user)->used -= block[0];
    std::free (block);
}

void check (bool ok, const char* what)
{
    if (! ok)
    {
        std::fprintf (stderr, "engine fuzz: %s\n", what);
        std::abort();
    }
}

struct Reader
{
    const uint8_t* data;
    size_t size;
    bool take (void* out, size_t n)
    {
        if (size < n)
            return false;
        std::memcpy (out, data, n);
        data += n;
        size -= n;
        return true;
    }
};

void setRecord (MbcEngine* e, const MbcEngineParams& p)
{
    const MbcEngineParams before = e->params;
    const int32_t errorBefore = e->error;
    const int32_t r = e->setParameters (e, &p);
    if (r == MBC_ERR_INVALID)
    {
        check (std::memcmp (&before, &e->params, sizeof before) == 0, "rejected record changed the stored record");
        check (e->error == errorBefore, "rejected record changed the sticky error");
    }
    else
    {
        check (r == MBC_OK || r == MBC_ERR_ALLOC || r == errorBefore, "unexpected setParameters result");
    }
}

void processBlock (MbcEngine* e, Reader& in)
{
    uint16_t n = 0;
    if (! in.take (&n, sizeof n))
        return;
    const int32_t channels = e->params.numChannels;
    if (channels <= 0 || (int64_t) channels * n > (1 << 18) || channels > 64)
        return;
    // One exact-size heap block per channel, so any overrun is caught.
    std::vector<std::vector<float>> buffers ((size_t) channels);
    for (auto& b : buffers)
    {
        b.resize (n == 0 ? 1 : n);
        const size_t bytes = std::min (in.size, sizeof (float) * n);
        std::memcpy (b.data(), in.data, bytes);
        in.data += bytes;
        in.size -= bytes;
    }
    for (int32_t c = 0; c < channels; ++c)
        e->setChannel (e, c, buffers[(size_t) c].data());
    // The key, when on, hears the audio's own first channels (or misses one).
    std::vector<std::vector<float>> keys ((size_t) e->keyChannels, buffers[0]);
    for (int32_t c = 0; c < e->keyChannels; ++c)
        if (! (n == 7 && c == e->keyChannels - 1))
            e->setKeyChannel (e, c, keys[(size_t) c].data());
    const int32_t errorBefore = e->error;
    const auto copy = buffers;
    const int32_t r = e->process (e, n);
    if (errorBefore != MBC_OK || r == MBC_ERR_INVALID || r == MBC_ERR_KEY)
        for (size_t c = 0; c < buffers.size(); ++c) // bitwise: NaN samples must stay as they were
            check (std::memcmp (copy[c].data(), buffers[c].data(), sizeof (float) * buffers[c].size()) == 0,
                   "a refused process touched the audio");
}

void readMeters (MbcEngine* e)
{
    const MbcMeterFrame* f = nullptr;
    int32_t bytes = 0;
    if (e->getMeters (e, &f, &bytes) != MBC_OK || f == nullptr)
        return;
    check (bytes == MBC_METER_HEADER_BYTES + 2 * f->numChannels * f->numSamples, "meter frame size");
    volatile uint8_t sink = 0;
    for (int32_t i = 0; i < bytes; ++i) // every byte handed out must lie in the buffer
        sink = sink ^ ((const uint8_t*) f)[i];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Budget budget;
    MbcAllocator allocator { budgetAllocate, budgetRelease, &budget };
    MbcEngine* e = mbcEngineCreateWith (&allocator);
    if (e == nullptr)
        return 0;

    Reader in { data, size };
    uint8_t op = 0;
    int steps = 0;
    while (in.take (&op, 1) && steps++ < 64)
    {
        switch (op % 6)
        {
            case 0: // a whole record
            {
                MbcEngineParams p;
                if (! in.take (&p, sizeof p))
                    break;
                setRecord (e, p);
                break;
            }
            case 1: // one slot of the current record
            {
                uint8_t slot = 0;
                uint32_t value = 0;
                if (! in.take (&slot, 1) || ! in.take (&value, 4))
                    break;
                MbcEngineParams p = e->params;
                std::memcpy ((char*) &p + 4 * (slot % 42), &value, 4);
                setRecord (e, p);
                break;
            }
            case 2:
                processBlock (e, in);
                break;
            case 3:
                e->reset (e);
                break;
            case 4:
            {
                uint8_t count = 0;
                if (in.take (&count, 1))
                    e->setKey (e, (int32_t) (count % 12) - 1); // -1 and 9..10 are refused
                break;
            }
            default:
                readMeters (e);
                break;
        }
    }
    e->destroy (e);
    check (budget.used == 0, "memory not returned");
    return 0;
}
