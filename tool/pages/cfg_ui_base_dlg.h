#pragma once
// CCfgUIBaseDlg: the base of every settings page. A page is a dialog embedded in a tab and
// bound to the configuration file operator; its constructor builds the form and then runs
// prepareLists(), initWidgets() and loadConfig() in that order. saveConfig() runs on OK and
// whenever the page is closed (into the operator, never into the file).

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QMap>

class ICfgFileOperator;
class QCloseEvent;
class QKeyEvent;
class QDBClkLineEdit;
class QLineEdit;

class CCfgUIBaseDlg : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CCfgUIBaseDlg)

public:
    // cfgOperator is not owned and must outlive the page.
    explicit CCfgUIBaseDlg(ICfgFileOperator *cfgOperator, QWidget *parent = nullptr);

    ICfgFileOperator *cfgOperator() const { return m_operator; }
    const QMap<int, QList<QByteArray>> &lists() const { return listValues; }
    const QMap<int, QDBClkLineEdit *> &listLineEdits() const { return listEdits; }

public slots:
    virtual void prepareLists() = 0;
    virtual void initWidgets() = 0;
    virtual void loadConfig() = 0;
    virtual void saveConfig() = 0;

protected:
    void closeEvent(QCloseEvent *event) override;
    // Escape must not reject an embedded page: that would hide it and leave its tab empty.
    void keyPressEvent(QKeyEvent *event) override;

    // Text = every value of listValues[edit->listIndex], each followed by ";".
    void refreshListEdit(QDBClkLineEdit *edit);
    // The list editing every page does on a double-click: runs the list editor over the
    // page's list for the line edit and, when applied, takes its result and shows it.
    void editList(QDBClkLineEdit *edit);
    // Enters a list line edit under its index with an empty list and the given title.
    void registerListEdit(int index, QDBClkLineEdit *edit, const QString &title);
    // initWidgets() part shared by the pages: every registered list line edit is made
    // read-only, learns its index and reports double-clicks to slot (a page slot).
    template <typename Page> void prepareListEdits(Page *page, void (Page::*slot)(QDBClkLineEdit *));

    QMap<int, QList<QByteArray>> listValues;
    QMap<int, QDBClkLineEdit *> listEdits;

private:
    ICfgFileOperator *m_operator;
};

// Attaches an integer validator [minimum, maximum]; nothing if the line edit is missing.
void setIntValidator(QLineEdit *edit, int minimum, int maximum, QObject *parent);
// Attaches the IPv4 validator (four dotted decimal numbers 0 to 255).
void setIpValidator(QLineEdit *edit, QObject *parent);
// Makes a list line edit read-only with the tooltip that tells how to edit it.
void setListEditReadOnly(QDBClkLineEdit *edit, QWidget *page);
// Runs the list editor over values, titled with edit's listTitle. Returns true if the user
// applied; values then holds the editor's result, otherwise it is unchanged.
bool openListDialog(QDBClkLineEdit *edit, QWidget *page, QList<QByteArray> &values);

#include "dbclk_line_edit.h"

template <typename Page>
void CCfgUIBaseDlg::prepareListEdits(Page *page, void (Page::*slot)(QDBClkLineEdit *))
{
    for (auto it = listEdits.begin(); it != listEdits.end(); ++it) {
        setListEditReadOnly(it.value(), this);
        it.value()->listIndex = it.key();
        connect(it.value(), &QDBClkLineEdit::doubleclicked, page, slot);
    }
}
