// The catalogue as data: the operator registers, reads and writes in exactly this order.
#include "cfg_catalogue.h"

#include <cstring>

namespace {
using F = CfgValueForm;

// Keys of GBINFO. Each form tells how a page shows the value, while the operator stores every
// value as plain text.
const TCfgCatalogueKey kGbInfoKeys[] = {
    {"PYX_GBDOMAINID", F::Text},
    {"CIVIL_CODE", F::Text},
    {"NOT_VALIDATE_LOGINUSERINFO", F::ZeroOne},
    {"KEEP_ALIVE_INTERVAL4UAC", F::Text},
    {"SUPPORT_SIPMSG_BYTCP", F::ZeroOne},
    {"GB_INVITE_RSP_TIMEOUT", F::Text},
    {"GB_RECQRY_POS", F::ZeroOne},
    {"RECV_SPECIALCHANNEL_TYPE", F::Bits},
    {"ONLY_SELFCREATE_SYSTEMCATALOG_WITHDEV", F::ZeroOne},
    {"ENABLE_GROUP_SUBGB_DEV", F::ZeroOne},
    {"CATALOG_QRY_START_TIME", F::Text},
    {"KEEP_ALIVE_INTERVAL4UAS", F::Text},
    {"KEEP_ALIVE_TRY_TIMES4UAS", F::Text},
    {"GETDEVICEIDMETHOD", F::ZeroOne},
    {"GB_RECQRY_TIMEOUT", F::Text},
    {"REPORT_SPECIALCHANNEL_TYPE", F::Bits},
    {"CATALOG_NTFPARENTDOMAIN_STYLE", F::ZeroOne},
    {"CLOCK_SRC", F::Index},
    {"LOCAL_ENCODE_DEV_TYPE", F::Text},
    {"LOCAL_ENCODE_CHANNEL_TYPE", F::Text},
    {"EXTERNAL_ENCODE_DEV_TYPE", F::Text},
    {"EXTERNAL_ENCODE_CHANNEL_TYPE", F::Text},
    {"PYX_GB_NEXT_SN", F::Text},
    {"USE_GBUAC_REGITER_CONTACTADDR", F::ZeroOne},
    {"ALARM_SUBSCRIBE", F::ZeroOne},
    {"DOWNLOAD_VCR_SPEED", F::Text},
};

const TCfgCatalogueKey kSipInfoKeys[] = {
    {"LOCALIP4GB", F::Text},
    {"LOCALPORT4GB", F::Text},
    {"GBMSG_MAX_LEN4OUTPUT", F::Text},
};

// ZTSIP and CMSSDK both hold MaxNtfPerSub and DisableCheckSum in separate key tables.
// DisableCheckSum is read as "1" or other here, but as "true" or other in CMSSDK.
const TCfgCatalogueKey kZtSipKeys[] = {
    {"MaxNtfPerSub", F::Text},    {"MaxTrans", F::Text},        {"MaxRegDlg", F::Text},
    {"MaxInviteDlg", F::Text},    {"MaxSubscribeDlg", F::Text}, {"DisableCheckSum", F::ZeroOne},
};

const TCfgCatalogueKey kCmsSdkKeys[] = {
    {"MaxRegTime", F::Text},  {"MaxMediaTransNum", F::Text},     {"MaxSubsDevNum", F::Text},
    {"MaxNtfPerSub", F::Text}, {"MaxTransNum", F::Text},         {"DisableCheckSum", F::TrueFalse},
    {"LimitFlow4Wrb", F::Text}, {"LimitFlow4Qvd", F::Text},
};

// N is deduced from the array, so nKeyCount always matches the key table it points to.
template <size_t N>
constexpr TCfgCatalogueSection scalar(const char *name, const TCfgCatalogueKey (&keys)[N])
{
    return {name, keys, N, false, false};
}

// A list section names no keys of its own; the operator enters "EntryNum" and later the entry
// keys.
constexpr TCfgCatalogueSection list(const char *name, bool readOnly = false)
{
    return {name, nullptr, 0, true, readOnly};
}

// Index order is the loop order of RegisterKeys, ReadFile and SaveFile. The array is sized by
// kCfgSectionCount, so adding a section without raising that constant fails to compile.
const TCfgCatalogueSection kSections[kCfgSectionCount] = {
    scalar("GBINFO", kGbInfoKeys),
    scalar("SIPINFO", kSipInfoKeys),
    scalar("ZTSIP", kZtSipKeys),
    scalar("CMSSDK", kCmsSdkKeys),
    list("REC_TO_USE_GBUA"),
    list("UAMSG_UTF8ENCODETYPE_LIST"),
    list("DEVPARENTID_BY_CIVILCODE"),
    list("PARENT_NEED_RAWSTREAM_LIST"),
    list("SIPMSG_BYTCP_LIST"),
    list("NOREPORT_REPORT_BUSINGRP_VIRORGNIZATION"),
    list("GBPARENTIDS_NOREPORT_UPERCIVILCODE"),
    list("GBPARENTIDS_NOREPORT_CHILDSYSTEMCATALOG"),
    list("GPS_GBSRC_LIST"),
    list("GPS_GBDST_LIST"),
    list("REFRESH_REG_NEED_401_GBUA_LIST"),
    list("REGISTER_RSP_DATE_WITH_MILLISECOND"),
    list("CHILD_SEND_RAWSTREAM_LIST"),
    list("WHOLE_REPORT_GBPLAT_LIST"),
    list("GBDOMAIN_CHILD", true),
    list("GBDOMAIN_PARENT", true),
    list("REC_QRY_TO_USE_OPPOSITE_CONF_GBUA_LIST"),
    list("REC_IN_LOCAL_PLAT_GBUA_LIST"),
};

// The scalar sections hold 26 + 3 + 6 + 8 keys. A key added or removed without updating
// kCfgScalarKeyCount stops the build here.
static_assert(sizeof(kGbInfoKeys) / sizeof(kGbInfoKeys[0]) + sizeof(kSipInfoKeys) / sizeof(kSipInfoKeys[0]) +
                      sizeof(kZtSipKeys) / sizeof(kZtSipKeys[0]) + sizeof(kCmsSdkKeys) / sizeof(kCmsSdkKeys[0]) ==
                  kCfgScalarKeyCount,
              "the scalar sections hold 43 keys");
} // namespace

const TCfgCatalogueSection *CfgCatalogue()
{
    return kSections;
}

// A linear scan over the 22 sections with an exact, case-sensitive comparison, so "gbinfo" finds
// nothing.
const TCfgCatalogueSection *CfgCatalogueFind(const std::string &strSection)
{
    for (const auto &section : kSections) {
        if (strSection == section.szSection) {
            return &section;
        }
    }
    return nullptr;
}

// Index 12 gives "Entry12", which sorts before "Entry2" in the key tables.
std::string CfgEntryKey(int nIndex)
{
    return kCfgEntryKeyPrefix + std::to_string(nIndex);
}
