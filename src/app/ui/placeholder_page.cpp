/*
 * Lays out a title and a note above a trailing stretch, and lets callers add more widgets, which
 * stay packed under the note.
 */
#include "app/ui/placeholder_page.h"

#include "app/ui/widget_factories.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vd {

PlaceholderPage::PlaceholderPage(const QString& title, const QString& note, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("PlaceholderPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(_section_title(title, this));
    layout->addWidget(_hint(note, this));
    layout->addStretch(1);
}

void PlaceholderPage::add_widget(QWidget* widget, int stretch)
{
    auto* box = static_cast<QVBoxLayout*>(layout());
    // Inserting before the last item, the constructor's stretch, keeps added widgets above it; a
    // first added widget lands at index 2.
    box->insertWidget(box->count() - 1, widget, stretch);
}

} // namespace vd
