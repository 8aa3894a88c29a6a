// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileRenderer.h"
#include "BlockWriter.h"
#include "ChunkScreen.h"
#include "PcmWavSource.h"

#include "processor/MBCParamManager.h"
#include "processor/PluginProcessor.h"
#include "processor/ParameterLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <optional>
#include <sys/stat.h>

namespace
{
// Thrown by fail and caught only in renderFile. Unwinding on the way there destroys readers,
// writers and temporary files.
struct RenderFailure
{
    juce::String message;
};

// Every fail below leaves the current function, so code after a fail check may assume the check
// passed.
[[noreturn]] void fail (const juce::String& message)
{
    throw RenderFailure { message };
}

// Notices a read that comes back short: the PCM readers fill the gap with
// silence, which would hide a file that ends before its header says.
class ShortReadDetector final : public juce::InputStream
{
public:
    // Takes ownership of the file stream; the reader in turn owns this detector.
    explicit ShortReadDetector (std::unique_ptr<juce::InputStream> source) : inner (std::move (source)) {}

    // A short read before `armed` is set, while the format reader probes the header, is not
    // counted. Once set, shortRead stays true, so every later OpenedInput::read reports the file
    // as truncated.
    int read (void* destination, int bytes) override
    {
        const auto got = inner->read (destination, bytes);
        if (armed && got < bytes)
            shortRead = true;
        return got;
    }
    // The remaining overrides only forward, so the reader sees the file's own length and
    // positions.
    juce::int64 getTotalLength() override { return inner->getTotalLength(); }
    bool isExhausted() override { return inner->isExhausted(); }
    juce::int64 getPosition() override { return inner->getPosition(); }
    bool setPosition (juce::int64 position) override { return inner->setPosition (position); }

    // Set by openInput only after the reader is created and the format is known.
    bool armed = false;
    bool shortRead = false;

private:
    std::unique_ptr<juce::InputStream> inner;
};

// The same file under any name: through a linked folder, a symbolic link or a
// hard link. A path that does not exist yet is no file's.
bool sameFile (const juce::File& a, const juce::File& b)
{
    // A path that cannot be stat'ed gives false, so a missing output never matches its input.
    // Equal device and inode mean one file under two names.
    struct stat sa {}, sb {};
    return stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && stat (b.getFullPathName().toRawUTF8(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A function-local static is built once, even across threads. The comma expression makes
// registration part of that one-time initialisation.
juce::AudioFormatManager& formats()
{
    // Registered once; the manager is only read afterwards.
    static juce::AudioFormatManager manager;
    static const bool registered = (manager.registerBasicFormats(), true);
    juce::ignoreUnused (registered);
    return manager;
}

// What is wrong with the file's chunk list (ChunkScreen), or nothing: JUCE's
// readers must not see a header that would keep them busy for minutes.
juce::String chunkProblem (const juce::File& file)
{
    // A file that cannot be opened gives no problem here; creating its reader fails afterwards
    // instead.
    juce::FileInputStream in (file);
    return in.openedOk() ? ChunkScreen::problemIn (in) : juce::String();
}

// JUCE's reader of a file whose chunks fit; null otherwise.
std::unique_ptr<juce::AudioFormatReader> screenedReader (const juce::File& file)
{
    // The chunk check opens the file a second time before JUCE's reader does; only the reader is
    // kept.
    if (chunkProblem (file).isNotEmpty())
        return nullptr;
    return std::unique_ptr<juce::AudioFormatReader> (formats().createReaderFor (file));
}

struct OpenedInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    // A raw pointer to the detector the reader owns. Valid as long as `reader` lives.
    ShortReadDetector* detector = nullptr; // owned by the reader
    std::unique_ptr<PcmWavSource> direct;  // plain PCM WAV: the samples read without JUCE's conversion

    // `count` frames from `position`; false when the file ends before them.
    bool read (juce::AudioBuffer<float>& block, int count, juce::int64 position)
    {
        // A direct source, when openInput got one, bypasses the reader and its detector entirely.
        if (direct != nullptr)
            return direct->read (block, count, position);
        reader->read (&block, 0, count, position, true, true);
        // The reader fills missing samples with silence, so the detector is the only sign of a
        // file cut short.
        return ! detector->shortRead;
    }
};

OpenedInput openInput (const juce::File& file)
{
    const auto name = file.getFullPathName();
    if (file.isDirectory())
        fail (name + ": is a directory");
    if (! file.existsAsFile())
        fail (name + ": no such file");

    // Opened as a stream so that the chunk check and the reader use the same handle.
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (stream->failedToOpen())
        fail (name + ": cannot open (" + stream->getStatus().getErrorMessage() + ")");
    // Must come before createReaderFor: problemIn returns the stream to its start, where the
    // reader expects it.
    if (const auto problem = ChunkScreen::problemIn (*stream); problem.isNotEmpty())
        fail (name + ": damaged header (" + problem + ")");

    auto detector = std::make_unique<ShortReadDetector> (std::move (stream));
    auto* detectorPtr = detector.get();
    // createReaderFor takes the detector, and with it the file stream. detectorPtr stays usable
    // because the reader keeps it alive.
    std::unique_ptr<juce::AudioFormatReader> reader (formats().createReaderFor (std::move (detector)));
    if (reader == nullptr)
        fail (name + ": not a readable audio file (WAV, AIFF, FLAC or Ogg Vorbis)");

    if (reader->numChannels < 1 || reader->numChannels > 2)
        fail (name + ": has " + juce::String (reader->numChannels) + " channels; only mono and stereo are supported");
    // Written as a negation so that a NaN rate, which fails both comparisons, is also refused.
    if (! (reader->sampleRate >= 1000.0 && reader->sampleRate <= 768000.0))
        fail (name + ": unsupported sample rate " + juce::String (reader->sampleRate));
    if (reader->lengthInSamples < 0)
        fail (name + ": damaged header (negative length)");
    // JUCE's PCM readers take any sample width a header states; a crafted
    // 65503-bit AIFF would keep the reader busy for minutes.
    if (reader->bitsPerSample != 8 && reader->bitsPerSample != 16 && reader->bitsPerSample != 24 && reader->bitsPerSample != 32)
        fail (name + ": damaged header (" + juce::String (reader->bitsPerSample) + "-bit samples)");

    // Only the PCM readers read exactly what the header promises; decoders read ahead.
    const auto format = reader->getFormatName();
    // Lossy and FLAC decoders read ahead past what they return, so a short read from them is
    // normal and is not armed.
    detectorPtr->armed = format.containsIgnoreCase ("WAV") || format.containsIgnoreCase ("AIFF");
    // May be null; OpenedInput::read then goes through the JUCE reader.
    auto direct = PcmWavSource::open (file, *reader);
    return { std::move (reader), detectorPtr, std::move (direct) };
}

struct OutputChoice
{
    juce::AudioFormat* format = nullptr;
    int bits = 0;
};

// Chooses the output format by the file's extension and a bit depth from the input's.
OutputChoice chooseOutput (const juce::File& output, const juce::AudioFormatReader& reader, bool writeFloat)
{
    OutputChoice choice;
    choice.format = formats().findFormatForFileExtension (output.getFileExtension());
    // Both a format lookup by extension and the format's own acceptance of the file are required.
    if (choice.format == nullptr || ! choice.format->canHandleFile (output))
        fail (output.getFullPathName() + ": unknown output format (use .wav, .aiff, .flac or .ogg)");

    if (writeFloat)
    {
        if (dynamic_cast<juce::WavAudioFormat*> (choice.format) == nullptr)
            fail (output.getFullPathName() + ": --float writes WAV; name the output .wav");
        choice.bits = 32;
        return choice;
    }

    // Keep the input's depth where the format has it, else the deepest it has below it.
    const auto depths = choice.format->getPossibleBitDepths();
    const auto wanted = (int) reader.bitsPerSample;
    // The depth is kept when the format offers it. The exception is 32-bit integer input to WAV:
    // it moves to the else branch because WAV writes 32 bits as float.
    if (depths.contains (wanted) && (wanted != 32 || reader.usesFloatingPointData
                                     || dynamic_cast<juce::WavAudioFormat*> (choice.format) == nullptr))
        choice.bits = wanted;
    else
    {
        // Starts from the first depth listed and takes the deepest that is not above the input's.
        // With depths {16, 24}, 32-bit input gives 24. 8-bit input stays at 16, because no depth
        // lies between.
        choice.bits = depths.getFirst();
        for (auto depth : depths)
            if (depth <= wanted && depth > choice.bits)
                choice.bits = depth;
        if (wanted == 32 && dynamic_cast<juce::WavAudioFormat*> (choice.format) != nullptr)
            choice.bits = 32; // 32-bit integer becomes float: WAV writes 32 bits as float
    }
    return choice;
}

juce::AudioChannelSet channelSet (int channels)
{
    // Any count but 1 gives stereo; openInput and KeyFile allow only 1 or 2.
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

void addShape (ColumnRange& shape, const juce::AudioBuffer<float>& buffer, int numSamples,
               juce::int64 start, juce::int64 total)
{
    const auto columns = (juce::int64) RenderResult::plotColumns;
    // The ceiling of column × total / columns. With 4 columns and 10 samples, columns start at 0,
    // 3, 5 and 8, and sample 3 falls in column 3 × 4 / 10 = 1, which matches.
    auto columnStart = [&] (juce::int64 column) { return (column * total + columns - 1) / columns; }; // first sample

    // Only called with total > 0, since renderPass's loop does not run for an empty file. A block
    // may span several columns, and a column may span several blocks.
    const auto first = start * columns / total;
    const auto last = (start + numSamples - 1) * columns / total;
    for (auto column = first; column <= last; ++column)
    {
        const auto begin = (int) (std::max (start, columnStart (column)) - start);
        const auto end = (int) (std::min (start + numSamples, columnStart (column + 1)) - start);
        // A column can hold no sample when the file has fewer samples than there are columns.
        if (end <= begin)
            continue;

        // The zero start is replaced by channel 0's range. The result is the range over all
        // channels together.
        float low = 0.0f, high = 0.0f;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (c, begin), end - begin);
            low = c == 0 ? range.getStart() : std::min (low, range.getStart());
            high = c == 0 ? range.getEnd() : std::max (high, range.getEnd());
        }
        shape.add ((int) column, low, high);
    }
}

// What a render measures: a pass that only finds the gain for a loudness target
// needs the output's integrated loudness alone, and the input is measured once.
struct Measure
{
    // Off on correction passes, since the input does not change between passes.
    bool input = true;
    LoudnessMeter::Detail output = LoudnessMeter::Detail::full;
    // When false, neither meter is created, even if `output` asks for full detail.
    bool loudness = true; // false: peak and RMS only (--no-loudness)
};

// The key a render's detectors hear: mono or stereo at the input's rate,
// followed by silence when it is shorter.
struct KeyFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    int channels = 0;

    // A default File means no key. The reader then stays null and channels stays 0, and renderPass
    // never calls read.
    KeyFile (const juce::File& file, const juce::File& input, double inputRate)
    {
        if (file == juce::File())
            return;
        const auto name = file.getFullPathName();
        if (const auto problem = chunkProblem (file); problem.isNotEmpty())
            fail (name + ": the key has a damaged header (" + problem + ")");
        reader.reset (formats().createReaderFor (file));
        if (reader == nullptr)
            fail (name + ": the key is not a readable audio file (WAV, AIFF, FLAC or Ogg Vorbis)");
        if (reader->numChannels < 1 || reader->numChannels > 2)
            fail (name + ": the key has " + juce::String (reader->numChannels) + " channels; only mono and stereo are supported");
        // Whole rates print without decimals ("44100 Hz"), others with three ("44100.500 Hz").
        const auto hz = [] (double rate) { return juce::String (rate, rate == std::floor (rate) ? 0 : 3) + " Hz"; };
        // Equality is exact; the key is not resampled.
        if (reader->sampleRate != inputRate)
            fail (name + ": the key's sample rate is " + hz (reader->sampleRate) + ", " + input.getFileName() + " has "
                  + hz (inputRate) + "; resample the key to the input's rate");
        channels = (int) reader->numChannels;
    }

    // `count` samples from `position` into `destination`'s channels.
    void read (juce::AudioBuffer<float>& destination, int count, juce::int64 position)
    {
        // Clamped to 0..count. A 1000-sample key at position 900 with count 512 gives 100 read
        // samples and 412 cleared; past the key's end, the whole block is cleared.
        const auto available = (int) juce::jlimit<juce::int64> (0, count, reader->lengthInSamples - position);
        if (available > 0)
            reader->read (&destination, 0, available, position, true, true);
        destination.clear (available, count - available);
    }
};

// One render of the whole input through a fresh processor: levels, loudness,
// meters and shapes into result, audio into writer if there is one.
void renderPass (const RenderJob& job, OpenedInput& opened, const float* outputGainDb,
                 juce::AudioFormatWriter* writer, PcmWavSink* sink, Measure measure, RenderResult& result)
{
    // Opens the key, builds and configures a new processor, then walks the input block by block:
    // measure input, process, read meters, measure output, write.
    auto& reader = *opened.reader;
    // Counts every pass, including renderToTarget's measuring pass and each correction.
    ++result.passes;

    // The key is reopened and read from its start on every pass, in step with the input.
    KeyFile key (job.settings->key, job.input, reader.sampleRate);
    auto processor = createProcessor();
    auto layout = processor->getBusesLayout(); // main buses, then the key's (off without one)
    layout.inputBuses.getReference (0) = channelSet (result.channels);
    layout.outputBuses.getReference (0) = channelSet (result.channels);
    // Only bus 1 carries a key; any other extra input bus is disabled.
    for (int bus = 1; bus < layout.inputBuses.size(); ++bus)
        layout.inputBuses.getReference (bus) = bus == 1 && key.channels > 0 ? channelSet (key.channels) : juce::AudioChannelSet();
    if (! processor->setBusesLayout (layout))
        fail (job.input.getFullPathName() + ": the processor refuses " + juce::String (result.channels) + " channels"
              + (key.channels > 0 ? " with a key of " + juce::String (key.channels) : juce::String()));

    // Applied in order: non-realtime mode, rate and block size, then the settings and the gain.
    // prepareToPlay comes only once all parameters are in place.
    processor->setNonRealtime (true);
    processor->setRateAndBufferSizeDetails (reader.sampleRate, job.blockSize);
    applySettings (*processor, *job.settings);

    // The gain goes into the parameter, as a host would set it, so that a saved
    // state reproduces the file.
    auto* outputGain = findParameter (*processor, ParamID::outputGain);
    if (outputGain != nullptr)
    {
        if (outputGainDb != nullptr)
            outputGain->setValueNotifyingHost (outputGain->convertTo0to1 (*outputGainDb));
        // Read back from the parameter, so the report holds the gain after the parameter's own
        // conversion, not the one requested. With no requested gain, it is the gain the settings
        // left.
        result.outputGainDb = outputGain->convertFrom0to1 (outputGain->getValue());
    }
    processor->prepareToPlay (reader.sampleRate, job.blockSize);

    // Meters reach the manager's getters through the processor's message-thread
    // timer; with no message loop here it is called after every block instead.
    auto* manager = dynamic_cast<MBCParamManager*> (processor.get());
    auto* meterTimer = dynamic_cast<Tarvex_mbcAudioProcessor*> (processor.get());
    result.hasMeters = manager != nullptr && meterTimer != nullptr;
    // Mix is held in percent; result.wetMix is a fraction, and 1 when the processor has no
    // manager.
    result.wetMix = manager != nullptr ? manager->getWetMix() / 100.0f : 1.0f;

    // Each band's make-up gain scaled by Mix. It is subtracted from the band's meter below, so the
    // reduction excludes make-up.
    std::array<float, maxBands> makeUpDb {};
    result.largestReductionDb = {};
    if (result.hasMeters)
    {
        result.numBands = juce::jlimit (1, maxBands, manager->getNumBands());
        bool anySolo = false;
        for (int b = 0; b < result.numBands; ++b)
            anySolo = anySolo || manager->getSolo (b);
        const auto wet = manager->getWetMix() / 100.0f;
        for (int x = 0; x < maxBands - 1; ++x)
            result.crossoverHz[(size_t) x] = manager->getCrossover (x);
        for (int b = 0; b < maxBands; ++b)
        {
            makeUpDb[(size_t) b] = manager->getGain (b) * wet;
            // Checked in this order: beyond the band count, bypassed, silenced because another
            // band is soloed, else active.
            result.bandStates[(size_t) b] = b >= result.numBands       ? BandState::unused
                                            : manager->getBypass (b)   ? BandState::bypassed
                                            : anySolo && ! manager->getSolo (b) ? BandState::mutedBySolo
                                                                               : BandState::active;
        }
    }

    // Reset because renderToTarget runs several passes into the same result.
    result.in = {};
    result.out = {};
    result.inputShape.reset (RenderResult::plotColumns);
    result.outputShape.reset (RenderResult::plotColumns);
    for (auto& shape : result.gainShape)
        shape.reset (RenderResult::plotColumns);

    std::optional<LoudnessMeter> inputLoudness, outputLoudness;
    if (measure.input && measure.loudness)
        inputLoudness.emplace (result.channels, reader.sampleRate);
    if (measure.loudness)
        outputLoudness.emplace (result.channels, reader.sampleRate, measure.output);
    // A meter that cannot work at the file's rate fails the render before any audio is processed.
    if ((inputLoudness.has_value() && ! inputLoudness->isValid()) || (outputLoudness.has_value() && ! outputLoudness->isValid()))
        fail (job.input.getFullPathName() + ": cannot measure loudness at " + juce::String (reader.sampleRate) + " Hz");

    std::optional<BlockWriter> blockWriter;
    if (writer != nullptr)
    {
        blockWriter.emplace (*writer, result.channels, job.blockSize);
        // A null sink leaves the samples going through the JUCE writer.
        blockWriter->sendTo (sink);
    }

    // The key's channels follow the audio's, as a host lays out its buffer.
    juce::AudioBuffer<float> buffer (result.channels + key.channels, job.blockSize);
    juce::MidiBuffer midi;
    // A file of zero samples runs no block, so both shapes stay empty and nothing is written.
    const auto total = reader.lengthInSamples;

    for (juce::int64 position = 0; position < total;)
    {
        // Checked once per block, so cancellation takes effect within one block.
        if (job.cancelled != nullptr && job.cancelled->load())
            fail (job.input.getFullPathName() + ": interrupted");

        // The last block may be shorter: 1000 samples in blocks of 512 gives 512 and then 488.
        const auto count = (int) std::min<juce::int64> (job.blockSize, total - position);
        // A view of buffer's first channels, not a copy. processBlock works in place, so after it
        // the same view holds the output.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), result.channels, count);
        if (! opened.read (block, count, position))
            fail (job.input.getFullPathName() + ": truncated (the file ends before the length its header gives)");

        // The input is measured before processing overwrites it in the same memory.
        result.in.add (block, count);
        if (inputLoudness.has_value())
            inputLoudness->add (block, count);
        if (job.keepShapes)
            addShape (result.inputShape, block, count, position, total);

        if (key.channels > 0)
        {
            juce::AudioBuffer<float> keyBlock (buffer.getArrayOfWritePointers() + result.channels, key.channels, count);
            key.read (keyBlock, count, position);
            // The host block spans the audio and the key channels that follow it.
            juce::AudioBuffer<float> hostBlock (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), count);
            processor->processBlock (hostBlock, midi);
        }
        else
            processor->processBlock (block, midi);

        if (result.hasMeters)
        {
            meterTimer->timerCallback();
            // The same column mapping as addShape; it needs total > 0, which the loop guarantees.
            const auto firstColumn = (int) (position * RenderResult::plotColumns / total);
            const auto lastColumn = (int) ((position + count - 1) * RenderResult::plotColumns / total);
            for (int b = 0; b < result.numBands; ++b)
            {
                const auto gain = manager->getBandGainMeter (b);
                // Only active bands count toward the largest reduction. The minimum is kept
                // because reduction is negative dB.
                if (result.bandStates[(size_t) b] == BandState::active)
                    result.largestReductionDb[(size_t) b] = std::min (result.largestReductionDb[(size_t) b],
                                                                      gain - makeUpDb[(size_t) b]);
                for (int column = firstColumn; column <= lastColumn && job.keepShapes; ++column)
                    result.gainShape[(size_t) b].add (column, gain, gain);
            }
        }

        // `block` now holds the processed audio.
        result.out.add (block, count);
        if (outputLoudness.has_value())
            outputLoudness->add (block, count);
        if (job.keepShapes)
            addShape (result.outputShape, block, count, position, total);

        if (blockWriter.has_value() && ! blockWriter->write (block, count))
            fail (job.output.getFullPathName() + ": write failed (disk full?)");

        position += count;
        // Incremented once per processed sample, so renderToTarget's extra passes add to the total
        // again.
        if (job.samplesDone != nullptr)
            job.samplesDone->fetch_add (count);
    }

    processor->releaseResources();
    // A float file stores levels beyond full scale, so it counts no clipped samples.
    result.clippedSamples = result.floatOut ? 0 : result.out.beyondFullScale;
    if (inputLoudness.has_value())
        result.loudnessIn = inputLoudness->finish();
    if (outputLoudness.has_value())
        result.loudnessOut = outputLoudness->finish();
    // Records whether this pass measured loudness, so a loudness result left by an earlier pass is
    // not taken as this one's.
    result.loudnessMeasured = measure.loudness;
}

// A render into a hidden temporary beside the output, finished and closed;
// the caller moves it into place, or drops it (which deletes it).
std::unique_ptr<juce::TemporaryFile> renderIntoTemporary (const RenderJob& job, OpenedInput& opened, const OutputChoice& choice,
                                                          const float* outputGainDb, Measure measure, RenderResult& result)
{
    auto& reader = *opened.reader;
    // Created in the output's directory, which renderFile has checked exists. Destroying it
    // deletes the file unless it was moved into place.
    auto temporary = std::make_unique<juce::TemporaryFile> (job.output, juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* written = nullptr; // owned by the writer
    {
        // The stream stays owned here until the writer exists. If createWriterFor returns null,
        // the stream is still freed on unwinding.
        auto stream = std::make_unique<juce::FileOutputStream> (temporary->getFile());
        if (stream->failedToOpen())
            fail (job.output.getFullPathName() + ": cannot write (" + stream->getStatus().getErrorMessage() + ")");

        // Metadata is copied only when the output's format is the input's; otherwise an empty set
        // is passed.
        const auto sameFormat = choice.format->getFormatName() == reader.getFormatName();
        const auto quality = choice.format->getQualityOptions().size() > 6 ? 6 : 0; // Ogg: 192 kbps
        writer.reset (choice.format->createWriterFor (stream.get(), reader.sampleRate, (unsigned int) result.channels,
                                                      choice.bits, sameFormat ? reader.metadataValues : juce::StringPairArray(),
                                                      quality));
        if (writer == nullptr)
            fail (job.output.getFullPathName() + ": the format cannot store " + juce::String (choice.bits)
                  + "-bit audio at " + juce::String (reader.sampleRate) + " Hz");
        // Released only after the writer accepted the stream; `written` stays valid until
        // writer.reset().
        written = stream.release(); // the writer owns it now
    }

    // A plain 16- or 24-bit WAV: the samples go into the file without JUCE's packing.
    auto sink = PcmWavSink::take (*writer, *written, temporary->getFile(), reader.lengthInSamples);
    renderPass (job, opened, outputGainDb, writer.get(), sink.get(), measure, result);

    // Flushed first so that a write error still buffered shows in the status.
    written->flush();
    if (written->getStatus().failed())
        fail (job.output.getFullPathName() + ": write failed (" + written->getStatus().getErrorMessage() + ")");
    writer.reset(); // finishes the header
    // An empty file or a sink that cannot finish fails the render, and unwinding deletes the
    // temporary.
    if (temporary->getFile().getSize() == 0 || (sink != nullptr && ! sink->finish()))
        fail (job.output.getFullPathName() + ": write failed");
    return temporary;
}

void moveIntoPlace (juce::TemporaryFile& temporary, const juce::File& output)
{
    // Replaces an existing output; on failure the temporary file is deleted when it is destroyed.
    if (! temporary.overwriteTargetFileWithTemporary())
        fail (output.getFullPathName() + ": cannot move the finished file into place");
}

juce::String lufsText (double lufs) { return juce::String (lufs, 2) + " LUFS"; }

// A first pass measures only integrated loudness and writes nothing. Then up to three passes each
// render a file with a corrected Output Gain. Each correction starts from the previous pass's gain
// and measured loudness.
void renderToTarget (const RenderJob& job, OpenedInput& opened, const OutputChoice& choice, RenderResult& result)
{
    const auto target = *job.targetLufs;
    const auto name = job.input.getFullPathName();

    renderPass (job, opened, nullptr, nullptr, nullptr, { true, LoudnessMeter::Detail::integratedOnly }, result);
    if (! result.loudnessOut.hasIntegrated())
        fail (name + ": loudness undefined (silent, or shorter than 0.4 s): no gain reaches " + lufsText (target));
    if (result.wetMix <= 0.0f)
        fail (name + ": Mix is 0 %, so Output Gain cannot change the loudness");

    // A separate processor only to read Output Gain's range, which does not depend on settings.
    const auto range = findParameter (*createProcessor(), ParamID::outputGain)->getNormalisableRange();
    constexpr int maxCorrections = 3;
    for (int correction = 1;; ++correction)
    {
        // Output Gain moves the output's level by Mix times its own change.
        const auto miss = target - result.loudnessOut.integratedLufs;
        // With a target of -14, a measurement of -17.5, a gain of 0 dB and Mix at 50 %, the wanted
        // gain is 0 + 3.5 / 0.5 = 7 dB.
        const auto wanted = (double) result.outputGainDb + miss / result.wetMix;
        // Written as a negation so that a NaN gain also fails.
        if (! (wanted >= range.start && wanted <= range.end))
            fail (name + ": reaching " + lufsText (target) + " needs Output Gain " + juce::String (wanted, 1)
                  + " dB, outside its range " + juce::String (range.start, 0) + " to " + juce::String (range.end, 0) + " dB");

        // The parameter keeps its own steps (0.01 dB), so the gain printed in the
        // report, given to --set OutputGain=..., renders the same bytes.
        const auto gainDb = range.snapToLegalValue ((float) wanted);
        // Passes after the first do not measure the input again. Each returns its own temporary,
        // which is deleted at the end of the iteration unless moved.
        auto temporary = renderIntoTemporary (job, opened, choice, &gainDb, { false, LoudnessMeter::Detail::full }, result);
        const auto off = std::abs (result.loudnessOut.integratedLufs - target);
        // Within 0.01 LU it is accepted at once. The wider targetTolerance is accepted only on the
        // last correction.
        if (off <= 0.01 || (correction == maxCorrections && off <= targetTolerance))
        {
            moveIntoPlace (*temporary, job.output);
            break;
        }
        if (correction == maxCorrections)
            fail (name + ": missed " + lufsText (target) + " by " + juce::String (off, 2) + " LU after "
                  + juce::String (maxCorrections) + " corrections of Output Gain");
    }
    // Set only for target renders, against the last pass's true peak.
    result.truePeakOver = result.loudnessOut.truePeakDbtp > job.truePeakMax;
}
} // namespace

// 0 for a file that fails the chunk check or has no reader, so such a file adds nothing to a
// total.
juce::int64 probeLength (const juce::File& input)
{
    const auto reader = screenedReader (input);
    return reader != nullptr ? reader->lengthInSamples : 0;
}

juce::Array<juce::File> staleTemporaries (const juce::File& output)
{
    // juce::TemporaryFile's hidden name: "." + name + "_temp" + hex digits + extension.
    const auto prefix = "." + output.getFileNameWithoutExtension() + "_temp";
    juce::Array<juce::File> found;
    // Only the output's own directory is searched, not below it.
    for (const auto& entry : juce::RangedDirectoryIterator (output.getParentDirectory(), false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileName();
        const auto middle = name.fromFirstOccurrenceOf (prefix, false, false).upToLastOccurrenceOf (output.getFileExtension(), false, false);
        // Only lowercase hex digits match, so a file such as ".mix_temp-old.wav" is left alone.
        if (name.startsWith (prefix) && file.getFileExtension() == output.getFileExtension()
            && middle.isNotEmpty() && middle.containsOnly ("0123456789abcdef"))
            found.add (file);
    }
    return found;
}

// Compares length, channel count and sample rate only. Both files pass the chunk check first, so a
// damaged output counts as incomplete.
bool isCompleteOutput (const juce::File& output, const juce::File& input)
{
    const auto in = screenedReader (input), out = screenedReader (output);
    // A reader that cannot be created on either side means incomplete, and the file is rendered
    // again.
    return in != nullptr && out != nullptr && out->lengthInSamples == in->lengthInSamples
           && out->numChannels == in->numChannels && out->sampleRate == in->sampleRate;
}

RenderResult renderFile (const RenderJob& job)
{
    RenderResult result;
    result.input = job.input;
    result.output = job.output;
    const auto startTime = juce::Time::getMillisecondCounterHiRes();

    // Every failure inside becomes result.error; nothing thrown here leaves renderFile.
    try
    {
        // The input is opened and checked first, so its facts reach the result even when a later
        // step fails.
        auto opened = openInput (job.input);
        auto& reader = *opened.reader;

        result.formatName = reader.getFormatName();
        result.sampleRate = reader.sampleRate;
        result.channels = (int) reader.numChannels;
        result.bitsIn = (int) reader.bitsPerSample;
        result.floatIn = reader.usesFloatingPointData;
        result.samples = reader.lengthInSamples;

        // Checked after opening so that a missing input reports itself rather than this.
        if (sameFile (job.output, job.input))
            fail (job.output.getFullPathName() + ": the output would overwrite its input");

        const auto choice = chooseOutput (job.output, reader, job.writeFloat);
        result.bitsOut = choice.bits;
        // Float only for 32-bit WAV; chooseOutput gives other formats integer depths.
        result.floatOut = choice.bits == 32 && dynamic_cast<juce::WavAudioFormat*> (choice.format) != nullptr;

        if (! job.output.getParentDirectory().isDirectory())
            fail (job.output.getParentDirectory().getFullPathName() + ": no such directory");

        // Stale hidden temporaries, left by an interrupted render, are removed before the output
        // is judged complete.
        if (job.skipExisting)
        {
            for (const auto& stale : staleTemporaries (job.output))
                stale.deleteFile();
            if (isCompleteOutput (job.output, job.input))
            {
                // A skipped file counts as succeeded.
                result.skipped = result.succeeded = true;
                if (job.samplesDone != nullptr) // counted in the progress total like any other file
                    job.samplesDone->fetch_add (result.samples * (job.targetLufs.has_value() ? 2 : 1));
                result.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - startTime) / 1000.0;
                return result;
            }
        }

        // A target render moves its own file into place; the plain render is moved here.
        if (job.targetLufs.has_value())
            renderToTarget (job, opened, choice, result);
        else
            moveIntoPlace (*renderIntoTemporary (job, opened, choice, nullptr, { true, LoudnessMeter::Detail::full, job.measureLoudness },
                                                 result),
                           job.output);

        result.succeeded = true;
    }
    catch (const RenderFailure& failure)
    {
        // The message already names the file it concerns.
        result.error = failure.message;
    }
    catch (const std::bad_alloc&)
    {
        result.error = job.input.getFullPathName() + ": out of memory";
    }
    catch (const std::exception& e)
    {
        // Caught here so that the temporary file is removed on the way out.
        result.error = job.input.getFullPathName() + ": " + e.what();
    }

    // Set on every path, failure included, except the skip path, which returns earlier.
    result.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - startTime) / 1000.0;
    return result;
}
