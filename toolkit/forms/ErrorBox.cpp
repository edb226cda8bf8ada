#include "ErrorBox.h"

#include "TApplication.h"

#include <QMessageBox>

#include <new>

using namespace Qt::StringLiterals;

namespace ErrorBox {
namespace {

Presenter &presenter()
{
    static Presenter instance;
    return instance;
}

} // namespace

QString text(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString messageOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc &) {
        return u"Za mało pamięci"_s;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"Nieznany błąd"_s;
    }
}

void show(const QString &message)
{
    const QString caption = TApplication::Title();
    if (presenter()) {
        presenter()(caption, text(message));
        return;
    }
    // Without a parent the box is application modal: every other window of the
    // program is blocked until it is dismissed, and activation returns after.
    QMessageBox box(QMessageBox::Critical, caption, text(message), QMessageBox::Ok);
    box.setObjectName(u"ErrorBox"_s);
    box.exec();
}

void setPresenter(Presenter replacement)
{
    presenter() = std::move(replacement);
}

} // namespace ErrorBox
