// Times the case mixer beside memcpy of the same buffer and prints how fast
// each mix runs as a fraction of that copy, at a cache-sized and a
// memory-sized text.

#include "MixKernels.h"
#include "MixLetterCase.h"
#include "support/MixReference.h"
#include "support/MixTexts.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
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

std::u16string makePanelText(std::size_t units)
{
    return MixTexts::make(MixTexts::Kind::Polish, units);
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
    std::u16string units; // Polish prose
    std::vector<char16_t> unitsOut;
    // The other kinds of panel text; memcpy copies each into unitsOut.
    std::map<MixTexts::Kind, std::u16string> texts;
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
        for (const MixTexts::KindName &kind : MixTexts::kinds)
            if (kind.kind != MixTexts::Kind::Polish)
                b.texts[kind.kind] = MixTexts::make(kind.kind, bytes / 2);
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
        // The panel's way: 64K units at a time, never cutting a pair.
        const auto mixInPieces = [](std::u16string &text) {
            constexpr std::size_t kPiece = 1 << 16;
            PanelTextMixer mixer(kSeed);
            for (std::size_t done = 0; done < text.size();) {
                std::size_t end = std::min(text.size(), done + kPiece);
                if (end < text.size() && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF)
                    --end;
                mixer.mix(text.data() + done, end - done);
                done = end;
            }
        };
        add("units/PanelTextMixer", [mixInPieces](TBuffers &b) {
            mixInPieces(b.units);
            benchmark::ClobberMemory();
        });
        for (const MixTexts::KindName &kind : MixTexts::kinds) {
            if (kind.kind == MixTexts::Kind::Polish)
                continue;
            const MixTexts::Kind k = kind.kind;
            add((std::string("units/") + kind.name + "/PanelTextMixer").c_str(),
                [k, mixInPieces](TBuffers &b) {
                    mixInPieces(b.texts[k]);
                    benchmark::ClobberMemory();
                });
            add((std::string("units/") + kind.name + "/memcpy").c_str(), [n, k](TBuffers &b) {
                std::memcpy(b.unitsOut.data(), b.texts[k].data(), n);
                benchmark::ClobberMemory();
            });
            add((std::string("units/") + kind.name + "/MixPanelText").c_str(), [k](TBuffers &b) {
                std::u16string &text = b.texts[k];
                MixPanelText(text.data(), text.size(), kSeed);
                benchmark::ClobberMemory();
            });
        }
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
        std::vector<std::array<std::string, 3>> ratios = {
            {kernel + "/memcpy", "bytes/kernel", "bytes/memcpy"},
            {"MixLetterCase/memcpy", "bytes/MixLetterCase", "bytes/memcpy"},
            {"MixLetterCase/string_copy", "bytes/MixLetterCase", "bytes/string_copy"},
            {"MixLetterCase/plain", "bytes/MixLetterCase", "bytes/plain"},
            {"MixPanelText/memcpy", "units/MixPanelText", "units/memcpy"},
            {"MixPanelText/plain", "units/MixPanelText", "units/plain"},
        };
        // The Polish prose keeps the names above; the other texts are named.
        ratios.push_back({"PanelTextMixer/memcpy", "units/PanelTextMixer", "units/memcpy"});
        for (const MixTexts::KindName &kind : MixTexts::kinds) {
            if (kind.kind == MixTexts::Kind::Polish)
                continue;
            const std::string units = std::string("units/") + kind.name + "/";
            const std::string name = std::string("(") + kind.name + ")/memcpy";
            ratios.push_back({"MixPanelText" + name, units + "MixPanelText", units + "memcpy"});
            ratios.push_back({"PanelTextMixer" + name, units + "PanelTextMixer", units + "memcpy"});
        }
        std::printf("\n");
        for (const auto &[what, mix, baseline] : ratios)
            for (const TSize &size : kSizes) {
                const auto mixTime = m_seconds.find(mix + "/" + size.name);
                const auto baselineTime = m_seconds.find(baseline + "/" + size.name);
                if (mixTime != m_seconds.end() && baselineTime != m_seconds.end())
                    std::printf("ratio %-30s %-6s %6.2f\n", what.c_str(), size.name,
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
