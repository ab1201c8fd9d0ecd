#pragma once
// Small helpers that build the pages' forms in code: every widget gets its fixed object
// name at creation, so tests and users can find it by the key it edits.

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>

namespace tool_pages
{
template <typename W> W *named(W *widget, const char *objectName)
{
    widget->setObjectName(QString::fromLatin1(objectName));
    return widget;
}

inline QLabel *makeLabel(QWidget *parent, const char *objectName, const QString &text)
{
    return named(new QLabel(text, parent), objectName);
}

inline QLineEdit *makeLineEdit(QWidget *parent, const char *objectName)
{
    return named(new QLineEdit(parent), objectName);
}

inline QRadioButton *makeRadio(QWidget *parent, const char *objectName, const QString &text)
{
    return named(new QRadioButton(text, parent), objectName);
}

inline QCheckBox *makeCheck(QWidget *parent, const char *objectName, const QString &text)
{
    return named(new QCheckBox(text, parent), objectName);
}

inline QGroupBox *makeGroup(QWidget *parent, const char *objectName, const QString &title)
{
    return named(new QGroupBox(title, parent), objectName);
}

// An exclusive button group holding a yes/no pair.
inline QButtonGroup *makePair(QObject *parent, const char *objectName, QRadioButton *first, QRadioButton *second)
{
    auto *group = named(new QButtonGroup(parent), objectName);
    group->setExclusive(true);
    group->addButton(first);
    group->addButton(second);
    return group;
}

// Widget holding a yes/no pair side by side, for one cell of a form grid.
QWidget *pairBox(QWidget *parent, QWidget *first, QWidget *second);
} // namespace tool_pages
