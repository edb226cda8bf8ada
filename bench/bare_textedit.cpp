// The yardstick for start-up time and memory: a bare Qt Widgets program that
// shows one text edit and nothing else.
#include <QApplication>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QPlainTextEdit edit;
    edit.setWindowTitle(u"bare_textedit"_s);
    edit.resize(339, 271);
    edit.show();
    return app.exec();
}
