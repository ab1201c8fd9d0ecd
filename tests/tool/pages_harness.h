#pragma once
// The five settings pages over one operator, without the main window: what the main window
// builds, reachable by object name.

#include <QFile>
#include <QList>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "advanced_dlg.h"
#include "cfg_binding.h"
#include "cfg_file_operator.h"
#include "current_platform_dlg.h"
#include "higher_platform_dlg.h"
#include "sub_platform_dlg.h"
#include "tool_test_util.h"
#include "zt_sip_dlg.h"

namespace tool_test
{
class Pages
{
public:
    // Loads the file into the operator; the pages are built by build(), so a test can change
    // operator values first.
    explicit Pages(const QString &path) : op(QFile::encodeName(path).toStdString())
    {
        ensureApp();
        op.LoadAll();
    }

    void build()
    {
        host = std::make_unique<QWidget>();
        pages = {new CCurrentPlatformDlg(&op, host.get()), new CSubPlatformDlg(&op, host.get()),
                 new CHigherPlatformDlg(&op, host.get()), new CZTSipDlg(&op, host.get()),
                 new CAdvancedDlg(&op, host.get())};
    }

    void saveAll()
    {
        for (CCfgUIBaseDlg *page : pages) {
            page->saveConfig();
        }
    }

    template <typename W> W *find(const char *objectName) const
    {
        return host->findChild<W *>(QString::fromLatin1(objectName));
    }

    std::string value(const std::string &section, const std::string &key)
    {
        std::string text = "<missing>";
        CfgGetValue(&op, section, key, text);
        return text;
    }

    void set(const std::string &section, const std::string &key, const std::string &text)
    {
        CfgSetValue(&op, section, key, text);
    }

    CfgTextList list(const std::string &section)
    {
        CfgTextList values;
        CfgReadList(&op, section, values);
        return values;
    }

    CCfgFileOperator op;
    std::unique_ptr<QWidget> host;
    QList<CCfgUIBaseDlg *> pages;
};

// Tests that start from a temporary copy of the forms fixture, named pyxcfg.ini.
class FormsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(files.ok());
        path = files.add(QStringLiteral("pyxcfg.ini"), readBytes(formsFixture()));
    }
    TempFiles files;
    QString path;
};
} // namespace tool_test
