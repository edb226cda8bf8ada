/*
 * Gives the actions of a Qt edit menu their Polish captions by looking up each action's object
 * name in a fixed table. An action with no entry there keeps the caption it had.
 */
#include "EditMenu.h"

#include <QAction>
#include <QMenu>

QString editCommandCaption(QStringView objectName)
{
    struct Caption
    {
        QStringView name;
        QStringView caption;
    };
    static constexpr Caption kCaptions[] = {
        {u"edit-undo", u"&Cofnij"},
        {u"edit-redo", u"&Ponów"},
        {u"edit-cut", u"Wy&tnij"},
        {u"edit-copy", u"&Kopiuj"},
        {u"edit-paste", u"&Wklej"},
        {u"edit-delete", u"&Usuń"},
        {u"select-all", u"Zaznacz &wszystko"},
        {u"link-copy", u"Kopiuj &adres odnośnika"},
    };
    for (const Caption &entry : kCaptions) {
        if (entry.name == objectName)
            return entry.caption.toString();
    }
    return {};
}

void translateEditMenu(QMenu *menu)
{
    for (QAction *action : menu->actions()) {
        const QString caption = editCommandCaption(action->objectName());
        if (caption.isEmpty())
            continue;
        // Qt writes the shortcut into the caption after a tab; it stays.
        const QString text = action->text();
        const qsizetype tab = text.indexOf(u'\t');
        // The tail is copied from the tab itself: in "&Undo\tCtrl+Z" the tab is at 5, giving
        // "&Cofnij\tCtrl+Z".
        action->setText(tab >= 0 ? caption + text.mid(tab) : caption);
    }
}
