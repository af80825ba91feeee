// The debug categories: each one's level is a tunable at the category's
// position (support/base/tunables.h), read through DebugLevel (debug.h).
#pragma once

// Positions of the debug categories in the tunables table.
enum DebugCategory {
    DT_DB, DT_DIFF, DT_DM, DT_DMC, DT_FTP, DT_HANDLE, DT_LBR, DT_MAP, DT_NET, DT_OPTIONS,
    DT_PEEK, DT_RCS, DT_RECORDS, DT_RPC, DT_SERVER, DT_SPEC, DT_TRACK, DT_OB, DT_VIEWGEN, DT_RPL,
    DT_SSL, DT_TIME, DT_CLUSTER, DT_ZK, DT_LDAP, DT_DVCS, DT_GRAPH, DT_GCONN, DT_FOVR, DT_SCRIPT,
    DT_STG, DT_THREAD, DT_EXTS, DT_PROTECT, DT_HEARTBEAT, DT_SHELVE, DT_SQW, DT_STM, DT_PCHECK, DT_TOPOLOGY,
    DT_RESOURCE, DT_S3, DT_SUPTOOL, DT_ELOG, DT_DLTXFER, DT_PERF, DT_WEBSERVER,
    DT_LAST
};
static_assert(DT_LAST == 47);
