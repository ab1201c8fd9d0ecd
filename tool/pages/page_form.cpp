/*
 * Layout helpers shared by the pages: they pair radio buttons, pack several widgets into one form
 * cell, and set the tight margins that let three groups fit a tab.
 */
#include "page_form.h"

namespace tool_pages
{
QButtonGroup *makePair(QObject *parent, const char *objectName, QRadioButton *first, QRadioButton *second)
{
    auto *group = named(new QButtonGroup(parent), objectName);
    group->setExclusive(true);
    group->addButton(first);
    group->addButton(second);
    return group;
}

QWidget *pairBox(QWidget *parent, QWidget *first, QWidget *second)
{
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // Reparents both widgets, created on the group, into the box so its zero-margin layout places
    // them side by side.
    first->setParent(box);
    second->setParent(box);
    layout->addWidget(first);
    layout->addWidget(second);
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return box;
}

QHBoxLayout *inlineRow(std::initializer_list<QWidget *> widgets)
{
    auto *row = new QHBoxLayout();
    bool stretches = false;
    bool afterLabel = false;
    for (QWidget *widget : widgets) {
        if (widget == nullptr) {
            row->addSpacing(16);
            afterLabel = false;
            continue;
        }
        // CJK label text runs to the edge of its box; keep it clear of a following button.
        if (afterLabel) {
            // Trace for {edit, label, null, label, pair}: the edit stretches, no gap follows it,
            // the null adds 16 pixels, 6 pixels sit between the last label and the pair, and no
            // end stretch is added.
            row->addSpacing(6);
        }
        // A QSpinBox is not a QLineEdit, so it gets stretch 0, and a row holding only spin boxes
        // and labels ends in a stretch.
        const bool edit = qobject_cast<QLineEdit *>(widget) != nullptr;
        row->addWidget(widget, edit ? 1 : 0);
        stretches = stretches || edit;
        afterLabel = qobject_cast<QLabel *>(widget) != nullptr;
    }
    if (!stretches) {
        row->addStretch(1);
    }
    return row;
}

QVBoxLayout *compactColumn(QWidget *page)
{
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(4);
    return column;
}

QGridLayout *groupGrid(QGroupBox *group)
{
    auto *grid = new QGridLayout(group);
    grid->setContentsMargins(9, 4, 9, 4);
    grid->setVerticalSpacing(3);
    grid->setHorizontalSpacing(8);
    return grid;
}
} // namespace tool_pages
