// Times the case mixer beside memcpy of the same buffer and prints how fast
// each mix runs as a fraction of that copy, at a cache-sized and a
// memory-sized text.

#include "MixKernels.h"
#include "MixLetterCase.h"
#include "support/MixReference.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace MixInternal;

namespace {

constexpr std::uint32_t kSeed = 1765000000u;

struct TSize
{
    const char *name;
    std::size_t bytes;
};
constexpr TSize kSizes[] = {{"1MiB", std::size_t{1} << 20}, {"64MiB", std::size_t{64} << 20}};

// Fixed pseudo-random numbers (splitmix64), so every run times the same text.
class TTextRandom
{
public:
    std::uint32_t below(std::uint32_t bound)
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<std::uint32_t>(((z ^ (z >> 31)) >> 32) % bound);
    }

private:
    std::uint64_t m_state = 42;
};

// Polish prose as the panel holds it: words of ASCII and Polish letters,
// punctuation, a line break every 40 to 100 characters and, now and then, an
// emoji (a surrogate pair).
std::u16string makePanelText(std::size_t units)
{
    static constexpr char16_t kLetters[] =
        u"abcdefghijklmnoprstuwyzABCDEFGHIJKLMNOPRSTUWYZąćęłńóśźżĄĆĘŁŃÓŚŹŻ";
    static constexpr auto kLetterCount = static_cast<std::uint32_t>(std::size(kLetters) - 1);
    TTextRandom random;
    std::u16string text;
    text.reserve(units + 16);
    std::size_t lineStart = 0;
    while (text.size() < units) {
        for (std::uint32_t n = 2 + random.below(9); n > 0; --n)
            text += random.below(10) ? kLetters[random.below(46)] : kLetters[random.below(kLetterCount)];
        if (random.below(12) == 0)
            text += u",.;!?"[random.below(5)];
        if (random.below(400) == 0)
            text += u"\U0001F600";
        if (text.size() - lineStart >= 40 + random.below(60)) {
            text += u'\n';
            lineStart = text.size();
        } else {
            text += u' ';
        }
    }
    text.resize(units);
    return text;
}

// The same kind of text as Windows-1250 bytes with CR LF breaks.
std::string makeByteText(std::size_t bytes)
{
    const std::u16string panel = makePanelText(bytes);
    std::string text;
    text.reserve(bytes + 1);
    for (char16_t c : panel) {
        if (c == u'\n')
            text += "\r\n";
        else if (c < 0x80)
            text += static_cast<char>(c);
        else if (c < 0xD800 || c > 0xDFFF)
            text += static_cast<char>(0xB9); // ą; which accented byte does not matter to the mix
    }
    text.resize(bytes);
    return text;
}

// Inputs and outputs made once per size and shared by every benchmark.
struct TBuffers
{
    std::string bytes;
    std::vector<char> bytesOut;
    std::u16string units;
    std::vector<char16_t> unitsOut;
};

TBuffers &buffers(std::size_t bytes)
{
    static std::map<std::size_t, TBuffers> all;
    TBuffers &b = all[bytes];
    if (b.bytes.empty()) {
        b.bytes = makeByteText(bytes);
        b.bytesOut.assign(bytes, '\0');
        b.units = makePanelText(bytes / 2);
        b.unitsOut.assign(bytes / 2, u'\0');
    }
    return b;
}

void registerAll()
{
    for (const TSize &size : kSizes) {
        const std::size_t n = size.bytes;
        const auto add = [&](const char *name, auto body) {
            const std::string fullName = std::string(name) + "/" + size.name;
            benchmark::RegisterBenchmark(fullName.c_str(),
                                         [n, body](benchmark::State &state) {
                                             TBuffers &b = buffers(n);
                                             for (auto _ : state)
                                                 body(b);
                                             state.SetBytesProcessed(std::int64_t(state.iterations()) *
                                                                     std::int64_t(n));
                                         })
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        };

        add("bytes/memcpy", [n](TBuffers &b) {
            std::memcpy(b.bytesOut.data(), b.bytes.data(), n);
            benchmark::ClobberMemory();
        });
        add("bytes/kernel", [n](TBuffers &b) {
            mixKernels().front().bytes(b.bytes.data(), b.bytesOut.data(), n, kSeed);
            benchmark::ClobberMemory();
        });
        add("bytes/string_copy", [](TBuffers &b) {
            std::string copy(b.bytes);
            benchmark::DoNotOptimize(copy.data());
        });
        add("bytes/MixLetterCase", [](TBuffers &b) {
            std::string mixed = MixLetterCase(b.bytes, kSeed);
            benchmark::DoNotOptimize(mixed.data());
        });
        add("bytes/plain", [](TBuffers &b) {
            std::string mixed = mixLetterCasePlain(b.bytes, kSeed);
            benchmark::DoNotOptimize(mixed.data());
        });
        add("units/memcpy", [n](TBuffers &b) {
            std::memcpy(b.unitsOut.data(), b.units.data(), n);
            benchmark::ClobberMemory();
        });
        // In place: the mix sets cases rather than flipping them, so every
        // pass over the same buffer does the same work.
        add("units/MixPanelText", [](TBuffers &b) {
            MixPanelText(b.units.data(), b.units.size(), kSeed);
            benchmark::ClobberMemory();
        });
        add("units/plain", [](TBuffers &b) {
            mixPanelTextPlain(b.units.data(), b.units.size(), kSeed);
            benchmark::ClobberMemory();
        });
    }
}

// Shows the usual table and keeps each benchmark's time per pass (the median
// when repetitions are asked for) to print the ratios after it.
class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    TRatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        // With repetitions the median comes after the single runs and replaces them.
        for (const Run &run : runs)
            if (!run.error_occurred && (run.run_type == Run::RT_Iteration || run.aggregate_name == "median"))
                m_seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // One line per ratio: "ratio <what> <size> <value>", value = time of the
    // baseline / time of the mix, so 1.00 is as fast as the baseline. bench/run
    // gathers these lines from every benchmark.
    void printRatios() const
    {
        const std::string kernel = std::string("kernel(") + mixKernels().front().name + ")";
        const std::string ratios[][3] = {
            {kernel + "/memcpy", "bytes/kernel", "bytes/memcpy"},
            {"MixLetterCase/memcpy", "bytes/MixLetterCase", "bytes/memcpy"},
            {"MixLetterCase/string_copy", "bytes/MixLetterCase", "bytes/string_copy"},
            {"MixLetterCase/plain", "bytes/MixLetterCase", "bytes/plain"},
            {"MixPanelText/memcpy", "units/MixPanelText", "units/memcpy"},
            {"MixPanelText/plain", "units/MixPanelText", "units/plain"},
        };
        std::printf("\n");
        for (const auto &[what, mix, baseline] : ratios)
            for (const TSize &size : kSizes) {
                const auto mixTime = m_seconds.find(mix + "/" + size.name);
                const auto baselineTime = m_seconds.find(baseline + "/" + size.name);
                if (mixTime != m_seconds.end() && baselineTime != m_seconds.end())
                    std::printf("ratio %-26s %-6s %6.2f\n", what.c_str(), size.name,
                                baselineTime->second / mixTime->second);
            }
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

int main(int argc, char **argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
