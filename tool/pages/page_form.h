#pragma once
// Small helpers that build the pages' forms in code: every widget gets its fixed object
// name at creation, so tests and users can find it by the key it edits.

#include "dbclk_line_edit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWidget>

#include <initializer_list>

namespace tool_pages
{
// Translates a page's texts in the page's own context, so each page keeps its own entries
// in the translation files.
class PageText
{
public:
    explicit constexpr PageText(const char *context) : m_context(context) {}
    QString operator()(const char *text) const { return QCoreApplication::translate(m_context, text); }

private:
    const char *m_context;
};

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

// A list line edit: it shows a list that a double-click opens in the list editor.
inline QDBClkLineEdit *makeListEdit(QWidget *parent, const char *objectName)
{
    return named(new QDBClkLineEdit(parent), objectName);
}

// An exclusive button group holding a yes/no pair.
QButtonGroup *makePair(QObject *parent, const char *objectName, QRadioButton *first, QRadioButton *second);

// Widget holding a yes/no pair (or two check boxes) side by side; it never grows wider than
// its content, so it sits at the left of a form cell.
QWidget *pairBox(QWidget *parent, QWidget *first, QWidget *second);

// A row of widgets for one form cell: line edits take the spare width, a null entry is a
// gap of 16 pixels, and a row without a line edit ends in a stretch.
QHBoxLayout *inlineRow(std::initializer_list<QWidget *> widgets);

// Column of groups for the pages with three groups: tight margins so that all fit the tab.
QVBoxLayout *compactColumn(QWidget *page);

// Two-column form grid inside a group of a compact column.
QGridLayout *groupGrid(QGroupBox *group);
} // namespace tool_pages
