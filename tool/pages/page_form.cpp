#include "page_form.h"

#include <QHBoxLayout>

namespace tool_pages
{
QWidget *pairBox(QWidget *parent, QWidget *first, QWidget *second)
{
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    first->setParent(box);
    second->setParent(box);
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addStretch(1);
    return box;
}
} // namespace tool_pages
