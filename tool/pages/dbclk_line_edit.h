#pragma once
// QDBClkLineEdit: the read-only line edit that stands for one list key of a page.
// It keeps its own copy of the list it shows and asks its page, on a left double-click,
// to open the list editor.

#include <QByteArray>
#include <QLineEdit>
#include <QList>
#include <QString>

class QMouseEvent;

class QDBClkLineEdit : public QLineEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QDBClkLineEdit)

public:
    explicit QDBClkLineEdit(QWidget *parent = nullptr);

    // Keeps a copy of the list; the text becomes every value followed by "; ".
    void showList(const QList<QByteArray> &values);
    const QList<QByteArray> &shownList() const { return m_values; }

    QString listTitle;
    int listIndex = 0;

signals:
    void doubleclicked(QDBClkLineEdit *edit);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QList<QByteArray> m_values;
};
