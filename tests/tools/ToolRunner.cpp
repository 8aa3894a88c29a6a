// SPDX-License-Identifier: GPL-3.0-or-later
#include "ToolRunner.h"

#include <cmath>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Wraps text in single quotes for a POSIX shell. Each quote inside it becomes '\'', which closes
// the quoted run, adds an escaped quote and reopens it. So a name like it's.wav reaches the tool
// as one argument with nothing expanded.
std::string quote (const std::string& text)
{
    std::string quoted = "'";
    for (auto c : text)
        quoted += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return quoted + "'";
}
} // namespace

// Builds one shell command that changes into workingDirectory and runs the executable with every
// argument quoted. The command sends stdout and stderr to two fresh files and reads standard input
// from /dev/null, so a tool that reads input sees end of file at once instead of waiting.
ToolRun runTool (const std::string& executable, const std::vector<std::string>& args, const juce::File& workingDirectory)
{
    // getNonexistentChildFile picks a name not yet taken, so the capture files never overwrite a
    // file the test put in the directory.
    const auto out = workingDirectory.getNonexistentChildFile ("stdout", ".txt");
    out.create();
    const auto err = workingDirectory.getNonexistentChildFile ("stderr", ".txt");
    err.create();

    std::string command = "cd " + quote (workingDirectory.getFullPathName().toStdString()) + " && " + quote (executable);
    for (const auto& arg : args)
        command += " " + quote (arg);
    command += " >" + quote (out.getFullPathName().toStdString()) + " 2>" + quote (err.getFullPathName().toStdString())
               + " </dev/null";

    ToolRun run;
    const auto status = std::system (command.c_str());
    // A normal exit gives its status. A death by signal is reported the way a shell reports it,
    // 128 plus the signal number, so kill -9 gives 137 and cannot look like success.
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    run.out = out.loadFileAsString();
    run.err = err.loadFileAsString();
    // Both capture files are removed, so later listings of the working directory show only what
    // the tool itself wrote.
    out.deleteFile();
    err.deleteFile();
    return run;
}

ScratchDirectory::ScratchDirectory()
    // Unique per process: ctest runs test cases side by side.
    : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getNonexistentChildFile ("mbc-tool-test-" + juce::String (getpid()) + "-"
                                             + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()),
                                         ""))
{
    // The name combines the process id with a random 64-bit value in hex, so two test processes
    // never share a directory.
    dir.createDirectory();
}

ScratchDirectory::~ScratchDirectory()
{
    // Removes the directory and everything the tests and tools wrote into it when the object
    // leaves scope.
    dir.deleteRecursively();
}

// Returns false when no basic format recognises the file. Otherwise it sizes the buffer to the
// whole file, copies the reader's properties and returns whether the read succeeded.
bool readAudio (const juce::File& file, Audio& audio)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return false;

    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    audio.sampleRate = reader->sampleRate;
    audio.bits = (int) reader->bitsPerSample;
    audio.isFloat = reader->usesFloatingPointData;
    audio.format = reader->getFormatName();
    // The two trues ask the reader to fill both its left and right channels into the buffer.
    return reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits)
{
    // Deleted first because JUCE's FileOutputStream positions itself at the end of an existing
    // file, which would append to old contents.
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return;
    // The writer takes ownership of the stream only once it exists. On the early return, the
    // unique_ptr still deletes the stream. The writer finishes and closes the file when it is
    // destroyed at the end of this function.
    stream.release();
    writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}

// Tones and a burst per channel, loud enough to be compressed.
juce::AudioBuffer<float> testSignal (int channels, int samples, double sampleRate)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (42);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
        {
            const auto t = (double) i / sampleRate;
            // The envelope switches between 0.7 and 0.1 every quarter second. For example, at
            // 48000 Hz frames 0–11999 get 0.7 and frames 12000–23999 get 0.1. Each channel's low
            // tone is 40 Hz above the previous channel's. The peak stays near 0.7 × 0.8 + 0.05 =
            // 0.61, and the fixed seed 42 makes every call give the same samples.
            const auto envelope = (i / (int) (sampleRate * 0.25)) % 2 == 0 ? 0.7 : 0.1;
            buffer.setSample (c, i, (float) (envelope * (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * (80.0 + 40.0 * c) * t)
                                                         + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 3000.0 * t))
                                             + 0.05 * (random.nextFloat() * 2.0f - 1.0f)));
        }
    return buffer;
}
