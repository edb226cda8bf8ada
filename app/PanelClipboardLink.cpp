#include "PanelClipboardLink.h"

#include "PanelClipboard.h"
#include "TClipboard.h"

namespace {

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
}
