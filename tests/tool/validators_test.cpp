// The integer and IPv4 validators, as attached to the pages' fields.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QValidator>

#include "cfg_ui_base_dlg.h"
#include "pages_harness.h"

using tool_test::Pages;
using tool_test::TempFiles;

namespace
{
// Runs the field's attached validator on a mutable copy of text with the cursor at 0 and returns
// its verdict. It dereferences validator() unchecked, so callers must first make sure one is
// attached.
QValidator::State check(const QLineEdit *edit, const char *text)
{
    QString input = QString::fromLatin1(text);
    int pos = 0;
    return edit->validator()->validate(input, pos);
}

struct Range
{
    const char *object;
    int maximum;
};

// Each page field that should carry an integer validator, with its upper bound; the lower bound
// tested is always 0. Names such as "leidt_PYX_MaxRegDlg" are kept exactly as they are, because
// find matches object names exactly.
const Range kRanges[] = {
    {"ledit_LOCALPORT4GB", 655350},           {"ledit_GB_INVITE_RSP_TIMEOUT", 655350},
    {"ledit_PYX_MaxNtfPerSub", 655350},       {"ledit_PYX_MaxTrans", 655350},
    {"leidt_PYX_MaxRegDlg", 655350},          {"ledit_PYX_MaxInviteDlg", 655350},
    {"ledit_PYX_MaxSubscribeDlg", 655350},    {"ledit_CMS_MaxNtfPerSub", 655350},
    {"ledit_CMS_MaxTransNum", 655350},        {"ledit_CMS_MaxRegTime", 655350},
    {"ledit_CMS_MaxMediaTransNum", 655350},   {"ledit_CMS_MaxSubsDevNum", 655350},
    {"ledit_GBMSG_MAX_LEN4OUTPUT", 655350},   {"ledit_LimitFlow4Wrb", 99999},
    {"ledit_LimitFlow4Qvd", 99999},           {"ledit_KEEP_ALIVE_INTERVAL4UAC", 3600},
    {"ledit_CATALOG_QRY_START_TIME", 3600},   {"ledit_KEEP_ALIVE_INTERVAL4UAS", 3600},
    {"ledit_KEEP_ALIVE_TRY_TIMES4UAS", 3600}, {"ledit_GB_RECQRY_TIMEOUT", 3600},
};

TEST(Validators, NumericFieldsAcceptTheirRangeOnly)
{
    TempFiles files;
    ASSERT_TRUE(files.ok());
    Pages pages(files.add(QStringLiteral("pyxcfg.ini"), tool_test::readBytes(tool_test::formsFixture())));
    pages.build();
    for (const Range &r : kRanges) {
        SCOPED_TRACE(r.object);
        auto *edit = pages.find<QLineEdit>(r.object);
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(edit->validator(), nullptr);
        // For 655350, top is "655350" and over is "655351".
        const QByteArray top = QByteArray::number(r.maximum);
        const QByteArray over = QByteArray::number(r.maximum + 1);
        EXPECT_EQ(check(edit, "0"), QValidator::Acceptable);
        EXPECT_EQ(check(edit, top.constData()), QValidator::Acceptable);
        // Over the bound only has to be non-Acceptable, since a validator may report it as
        // Intermediate.
        EXPECT_NE(check(edit, over.constData()), QValidator::Acceptable);
        // A minus sign or a letter must be refused outright, not left as Intermediate.
        EXPECT_EQ(check(edit, "-1"), QValidator::Invalid);
        EXPECT_EQ(check(edit, "12a"), QValidator::Invalid);
        // Typing: a digit too many is refused by the field itself.
        edit->setEnabled(true);
        edit->clear();
        // Typing "6553509" ends with "655350": the validator refuses the last keystroke.
        QTest::keyClicks(edit, QString::fromLatin1(top + "9"));
        EXPECT_EQ(edit->text().toLatin1(), top);
    }
}

TEST(Validators, FieldsWithoutARangeTakeAnyText)
{
    TempFiles files;
    ASSERT_TRUE(files.ok());
    Pages pages(files.add(QStringLiteral("pyxcfg.ini"), tool_test::readBytes(tool_test::formsFixture())));
    pages.build();
    // These fields take free text, so no validator may be attached.
    for (const char *name : {"ledit_PYX_GBDOMAINID", "ledit_CIVIL_CODE", "ledit_EXTERNAL_ENCODE_DEV_TYPE",
                             "ledit_PYX_GB_NEXT_SN", "ledit_EXTERNAL_ENCODE_CHANNEL_TYPE",
                             "ledit_LOCAL_ENCODE_DEV_TYPE", "leidt_LOCAL_ENCODE_CHANNEL_TYPE"}) {
        EXPECT_EQ(pages.find<QLineEdit>(name)->validator(), nullptr) << name;
    }
    // The IP field must carry a validator, which shows the null checks above are not passing just
    // because find returned a bare field.
    EXPECT_NE(pages.find<QLineEdit>("ledit_LOCALIP4GB")->validator(), nullptr);
}

TEST(Validators, IpPatternTakesFourDottedNumbersUpTo255)
{
    tool_test::ensureApp();
    QLineEdit edit;
    setIpValidator(&edit, &edit);
    const char *const acceptable[] = {"0.0.0.0", "192.168.1.1", "255.255.255.255", "001.02.3.004",
                                      "249.250.199.9"};
    for (const char *text : acceptable) {
        EXPECT_EQ(check(&edit, text), QValidator::Acceptable) << text;
    }
    // A leading space, an empty part, a four-digit part and too few or too many parts all fail.
    const char *const refused[] = {"256.1.1.1", "1.2.3",  "1.2.3.4.5", "1.2.3.0256",
                                   "a.b.c.d",   "1..2.3", " 1.2.3.4",  "300.300.300.300"};
    for (const char *text : refused) {
        EXPECT_NE(check(&edit, text), QValidator::Acceptable) << text;
    }
}

TEST(Validators, MissingLineEditIsIgnored)
{
    tool_test::ensureApp();
    // Null line edits must be no-ops; the test passes as long as nothing crashes.
    setIntValidator(nullptr, 0, 10, nullptr);
    setIpValidator(nullptr, nullptr);
    SUCCEED();
}
} // namespace
