// A window that starts a drag of the text given on its command line at
// every press of the first button in it, as a user drags a text out of
// another program. Prints "ready" once shown, "dragging" once a drag has
// started, and after it the action the target took: "dropped copy", or
// "dropped none" where no target took it. Its window is titled
// "dragsource" and filled with one colour, so a test finds it and sees it.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class Source : public QWidget
{
public:
    explicit Source(QString text) : m_text(std::move(text))
    {
        setWindowTitle(QStringLiteral("dragsource"));
        setFixedSize(200, 200);
        setAutoFillBackground(true);
        setPalette(QPalette(Qt::darkGreen));
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *drag = new QDrag(this);
        auto *mime = new QMimeData;
        mime->setText(m_text);
        drag->setMimeData(mime);
        // Once the drag's own event loop runs, the compositor has been asked.
        QTimer::singleShot(0, this, [] {
            std::printf("dragging\n");
            std::fflush(stdout);
        });
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("dropped %s\n", action == Qt::CopyAction ? "copy" : "none");
        std::fflush(stdout);
    }

private:
    QString m_text;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: dragsource TEXT\n");
        return 2;
    }
    Source source(QString::fromLocal8Bit(argv[1]));
    source.show();
    QTimer::singleShot(0, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return application.exec();
}
