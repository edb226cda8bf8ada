// What wirulak.exe takes from Windows and gives to it: Tahoma from the
// system's fonts with nothing registered by the program, and a version
// resource that the system's own version calls read.
#include "TApplication.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

#include <windows.h>

using namespace Qt::StringLiterals;

namespace {

// The program under test, from ctest; a Unix path is on wine's drive Z:.
QString programPath()
{
    QString path = qEnvironmentVariable("WIRULAK_EXE");
    if (path.startsWith(u'/'))
        path.prepend(u"Z:"_s);
    return QDir::toNativeSeparators(path);
}

} // namespace

class TestWinSystem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tahomaFromTheSystem_data();
    void tahomaFromTheSystem();
    void versionStrings_data();
    void versionStrings();
    void fixedVersion();

private:
    QByteArray m_version;
    QString m_block;
};

void TestWinSystem::initTestCase()
{
    const QString program = programPath();
    QVERIFY2(QFileInfo::exists(program), qPrintable(program));
    const auto *path = reinterpret_cast<const wchar_t *>(program.utf16());
    const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    QVERIFY2(size > 0, "the program has no version resource");
    m_version.resize(size);
    QVERIFY(GetFileVersionInfoW(path, 0, size, m_version.data()));

    // The one translation names the text table.
    void *value = nullptr;
    UINT length = 0;
    QVERIFY(VerQueryValueW(m_version.data(), L"\\VarFileInfo\\Translation", &value, &length));
    QCOMPARE(length, 4u);
    const auto *translation = static_cast<const WORD *>(value);
    QCOMPARE(translation[0], WORD(0x0415));
    QCOMPARE(translation[1], WORD(1250));
    const auto hex = [](WORD word) { return QString::number(word, 16).rightJustified(4, u'0').toUpper(); };
    m_block = u"\\StringFileInfo\\"_s + hex(translation[0]) + hex(translation[1]) + u'\\';
}

void TestWinSystem::tahomaFromTheSystem_data()
{
    QTest::addColumn<bool>("bold");
    QTest::newRow("regular") << false;
    QTest::newRow("bold") << true;
}

void TestWinSystem::tahomaFromTheSystem()
{
    QFETCH(bool, bold);
    // The first font a program registers gets the number 0.
    QVERIFY(QFontDatabase::applicationFontFamilies(0).isEmpty());
    QFont font(u"Tahoma"_s);
    font.setPixelSize(11);
    font.setBold(bold);
    const QFontInfo info(font);
    QCOMPARE(info.family(), u"Tahoma"_s);
    QCOMPARE(info.bold(), bold);
    QVERIFY(QFontDatabase::writingSystems(u"Tahoma"_s).contains(QFontDatabase::Latin));
}

void TestWinSystem::versionStrings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("FileVersion") << u"FileVersion"_s << u"0.1.0.0"_s;
    QTest::newRow("ProductVersion") << u"ProductVersion"_s << u"1.0.0.0"_s;
    QTest::newRow("FileDescription") << u"FileDescription"_s << u"wIrUlAk"_s;
    QTest::newRow("ProductName") << u"ProductName"_s << u"wIrUlAk"_s;
    QTest::newRow("InternalName") << u"InternalName"_s << QString();
    QTest::newRow("OriginalFilename") << u"OriginalFilename"_s << QString();
    // Written in Windows-1250 in the script, read back as Unicode.
    QTest::newRow("LegalTrademarks") << u"LegalTrademarks"_s << u"Brak zastrzeżonych znaków towarowych"_s;
    QTest::newRow("url") << u"url"_s << u"https://wirulak.example.org/"_s;
}

void TestWinSystem::versionStrings()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QString key = m_block + name;
    void *value = nullptr;
    UINT length = 0;
    QVERIFY2(
        VerQueryValueW(m_version.data(), reinterpret_cast<const wchar_t *>(key.utf16()), &value, &length),
        qPrintable(key));
    // The length counts the NUL, when there is text at all.
    const QString text =
        QString::fromWCharArray(static_cast<const wchar_t *>(value), length > 0 ? length - 1 : 0);
    QCOMPARE(text, expected);
}

void TestWinSystem::fixedVersion()
{
    void *value = nullptr;
    UINT length = 0;
    QVERIFY(VerQueryValueW(m_version.data(), L"\\", &value, &length));
    QCOMPARE(length, UINT(sizeof(VS_FIXEDFILEINFO)));
    const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
    QCOMPARE(fixed->dwSignature, DWORD(0xFEEF04BD));
    // 0.1.0.0 both.
    QCOMPARE(fixed->dwFileVersionMS, DWORD(0x00000001));
    QCOMPARE(fixed->dwFileVersionLS, DWORD(0));
    QCOMPARE(fixed->dwProductVersionMS, DWORD(0x00000001));
    QCOMPARE(fixed->dwProductVersionLS, DWORD(0));
    QCOMPARE(fixed->dwFileFlags, DWORD(0));
    QCOMPARE(fixed->dwFileOS, DWORD(VOS__WINDOWS32));
    QCOMPARE(fixed->dwFileType, DWORD(VFT_APP));
}

int main(int argc, char **argv)
{
    // The program's own application object, which would register fonts if it did.
    TApplication application;
    TestWinSystem test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_winsystem.moc"
