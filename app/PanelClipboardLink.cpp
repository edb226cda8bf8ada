/*
 * Routes the panels' text reads and writes to the application's clipboard through a small adapter,
 * installed by one call at start-up.
 */
#include "PanelClipboardLink.h"

#include "PanelClipboard.h"
#include "PanelDocument.h"
#include "TClipboard.h"

#include <utility>

#ifdef WIRULAK_HAVE_PASTE
#include "SpareText.h"
#endif

namespace {

// Asks Clipboard() anew in each call and keeps no pointer, so main can install it before its own
// first Clipboard() call.
class ApplicationClipboard : public QtPanelClipboard
{
public:
    bool hasText() override { return Clipboard()->HasText(); }
    std::optional<QString> text() override { return Clipboard()->AsText(); }
    void setText(const QString &text) override { Clipboard()->SetAsText(text); }
};

} // namespace

void linkPanelClipboard()
{
    setPanelClipboard(std::make_unique<ApplicationClipboard>());
#ifdef WIRULAK_HAVE_PASTE
    PanelDocument::setReleasedTextSink([](QString &&text) { paste::keepSpare(std::move(text)); });
#endif
}
