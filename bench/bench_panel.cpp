// Times the text panel with huge texts: the whole-text write with its layout
// and first paint, the mix command on it, and a key typed in the middle of
// it until the panel has repainted. Prints one line per case, and the typing
// as "ratio typing+repaint/16ms <size> <16 ms / median time of a key>": a key
// must show within one frame at 60 Hz.
//
// Then keys that add or take a line break, a letter or a selection at the
// start, the middle and the end of ten million short lines and of 200 MB of
// prose, beside the same keys in a short text: "ratio key-<kind> <size>
// <short text's time / this text's time>", the worst of the three places;
// and the memory the text takes once idle beside its UTF-16 size, and at the
// peak of the mix beside idle.
#include "MixLetterCase.h"
#include "TApplication.h"
#include "TTextPanel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QString manyLines(qsizetype bytes)
{
    const QString line = u"Ala ma kota, a kot ma Alę; zażółć gęślą jaźń 0123456789.\n"_s;
    QString text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    return text;
}

QString oneWord(qsizetype bytes)
{
    QString text;
    text.reserve(bytes);
    for (qsizetype i = 0; i < bytes; ++i)
        text += QChar(u'a' + int(i % 26));
    return text;
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The median time of a key typed at the caret until the panel has painted it
// (grab paints it as the screen would).
double typingMs(TTextPanel &panel)
{
    std::vector<double> times;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, u"x"_s);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, u"x"_s);
        QCoreApplication::sendEvent(&panel, &press);
        QCoreApplication::sendEvent(&panel, &release);
        panel.grab();
        times.push_back(msSince(timer));
    }
    if (panel.Text().count(u'x') < 15)
        std::printf("the keys were not typed\n");
    std::nth_element(times.begin(), times.begin() + 7, times.end());
    return times[7];
}

void mix(TTextPanel &panel)
{
    panel.RewriteText([mixer = PanelTextMixer(1765770000u)](char16_t *text, qsizetype length) mutable {
        mixer.mix(text, std::size_t(length));
    });
}

// The process's resident memory and its peak, in bytes.
std::pair<double, double> residentMemory()
{
    std::ifstream status("/proc/self/status");
    double rss = 0;
    double peak = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            rss = std::stod(line.substr(6)) * 1024;
        if (line.rfind("VmHWM:", 0) == 0)
            peak = std::stod(line.substr(6)) * 1024;
    }
    return {rss, peak};
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void idle(TTextPanel &panel)
{
    // What waits for the event loop, the making of exact line counts with it.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 150)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    panel.grab();
}

double keyMs(TTextPanel &panel, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QString text = key == Qt::Key_X ? u"x"_s : key == Qt::Key_Return ? u"\r"_s : QString();
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(&panel, &press);
    QCoreApplication::sendEvent(&panel, &release);
    panel.grab();
    return msSince(timer);
}

struct KeyCosts
{
    double letter = 0;
    double lineBreak = 0;
    double selection = 0;
};

// The mean of each kind of key at one place, the first after the caret came
// there included.
KeyCosts keysAt(TTextPanel &panel, qsizetype position)
{
    // Right after the jump, before the panel has had a moment to itself.
    panel.SetCaret(position);
    panel.grab();
    const double first = keyMs(panel, Qt::Key_X);
    keyMs(panel, Qt::Key_Backspace);
    panel.SetCaret(position == 0 ? panel.TextLength() : 0);
    idle(panel);
    // As a user would: the caret goes there, and the keys come a moment
    // later. A key press is what tells the panel a user is at work there.
    panel.SetCaret(position);
    keyMs(panel, Qt::Key_Shift);
    for (int i = 0; i < 10; ++i)
        idle(panel);
    std::printf("    first key right after the caret jumped: %.3f ms\n", first);
    std::vector<double> letters, breaks, selections;
    for (int i = 0; i < 9; ++i) {
        letters.push_back(keyMs(panel, Qt::Key_X));
        breaks.push_back(keyMs(panel, Qt::Key_Return));
        breaks.push_back(keyMs(panel, Qt::Key_Backspace));
        for (int j = 0; j < 5; ++j)
            keyMs(panel, Qt::Key_Left, Qt::ShiftModifier);
        selections.push_back(keyMs(panel, Qt::Key_Delete));
    }
    const auto mean = [](const std::vector<double> &times) {
        double sum = 0;
        for (const double t : times)
            sum += t;
        return sum / double(times.size());
    };
    return {mean(letters), mean(breaks), mean(selections)};
}

// The slowest place for each kind of key.
KeyCosts keys(TTextPanel &panel)
{
    KeyCosts worst;
    for (const double at : {0.0, 0.5, 1.0}) {
        const KeyCosts here = keysAt(panel, qsizetype(double(panel.TextLength()) * at));
        std::printf("    at %3.0f%%: letter %.3f ms, line break %.3f ms, selection %.3f ms\n", at * 100,
                    here.letter, here.lineBreak, here.selection);
        worst.letter = std::max(worst.letter, here.letter);
        worst.lineBreak = std::max(worst.lineBreak, here.lineBreak);
        worst.selection = std::max(worst.selection, here.selection);
    }
    return worst;
}

template <typename Make> void huge(const char *name, const char *size, const QString &shortText, Make make)
{
    const double before = residentMemory().first;
    TTextPanel panel;
    panel.resize(329, 185);
    panel.show();
    panel.SetText(shortText);
    idle(panel);
    std::printf("%s: short text\n", name);
    const KeyCosts reference = keys(panel);

    QString text = make();
    const double chars = double(text.size());
    panel.SetText(text);
    text = QString();
    idle(panel);
    const double idleRss = residentMemory().first - before;
    std::printf("%s\n", name);
    const KeyCosts big = keys(panel);
    std::printf("ratio key-letter %s %.2f\n", size, reference.letter / big.letter);
    std::printf("ratio key-line-break %s %.2f\n", size, reference.lineBreak / big.lineBreak);
    std::printf("ratio key-selection %s %.2f\n", size, reference.selection / big.selection);

    idle(panel);
    const double rss = residentMemory().first;
    resetPeak();
    mix(panel);
    panel.grab();
    const double peak = residentMemory().second;
    std::printf("    UTF-16 %.0f MB, idle %.0f MB more than before, mix peak %.0f MB beside %.0f MB\n",
                chars * 2 / 1e6, idleRss / 1e6, peak / 1e6, rss / 1e6);
    std::printf("ratio memory-idle %s %.2f\n", size, chars * 2 / idleRss);
    std::printf("ratio memory-mix-peak %s %.2f\n", size, rss / peak);
}

void run(const char *name, const char *size, const QString &text)
{
    TTextPanel panel;
    panel.resize(329, 185);
    panel.show();

    QElapsedTimer timer;
    timer.start();
    panel.SetText(text);
    panel.grab(); // layout and first paint
    const double write = msSince(timer);

    timer.restart();
    mix(panel);
    panel.grab();
    const double mix = msSince(timer);

    panel.SetCaret(text.size() / 2);
    const double typing = typingMs(panel);

    std::printf("%-28s write+paint %9.1f ms   read+mix+write+paint %9.1f ms   key+repaint %7.2f ms\n", name,
                write, mix, typing);
    std::printf("ratio typing+repaint/16ms %s %.2f\n", size, 16.0 / typing);
}

} // namespace

int main()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app;
    run("1 MB word, no spaces", "1MBword", oneWord(1 << 20));
    run("10 MB, many lines", "10MB", manyLines(10 << 20));
    const QString shortText = manyLines(300);
    huge("10 million lines of one letter", "10Mlines", shortText,
         [] { return u"a\n"_s.repeated(10'000'000); });
    huge("200 MB of lines", "200MB", shortText, [] { return manyLines(200'000'000); });
    return 0;
}
