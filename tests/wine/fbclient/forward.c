// A test-only fbclient.dll for Wine: each exported function forwards to the same function of the Linux
// libfbclient.so.2, so Windows builds under Wine reach the tests' Firebird server and embedded engine.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <windef.h>
#include <winbase.h>
#include <winnls.h>

// Under winegcc ISC_EXPORT is __stdcall, Wine's WINAPI: ibase.h declares exactly the Windows entry points
// defined below, and the compiler holds each definition to its declaration.
#include <ibase.h>

// The Linux functions use the Unix calling convention; the wrappers convert by calling through these types.
#define LINUX_ABI __attribute__((sysv_abi))

// Functions passed on as they are: return type, name, parameters, arguments.
#define PLAIN_FUNCTIONS(X)                                                                                     \
  X(ISC_STATUS, isc_detach_database, (ISC_STATUS * status, isc_db_handle * db), (status, db))                 \
  X(ISC_STATUS, isc_database_info,                                                                             \
    (ISC_STATUS * status, isc_db_handle * db, short itemsLength, const ISC_SCHAR* items, short bufferLength,  \
     ISC_SCHAR* buffer),                                                                                       \
    (status, db, itemsLength, items, bufferLength, buffer))                                                    \
  X(ISC_STATUS, isc_commit_retaining, (ISC_STATUS * status, isc_tr_handle * tr), (status, tr))                \
  X(ISC_STATUS, isc_rollback_transaction, (ISC_STATUS * status, isc_tr_handle * tr), (status, tr))            \
  X(ISC_STATUS, isc_dsql_allocate_statement, (ISC_STATUS * status, isc_db_handle * db, isc_stmt_handle * stmt), \
    (status, db, stmt))                                                                                        \
  X(ISC_STATUS, isc_dsql_prepare,                                                                              \
    (ISC_STATUS * status, isc_tr_handle * tr, isc_stmt_handle * stmt, unsigned short length,                  \
     const ISC_SCHAR* sql, unsigned short dialect, XSQLDA* out),                                               \
    (status, tr, stmt, length, sql, dialect, out))                                                             \
  X(ISC_STATUS, isc_dsql_describe,                                                                             \
    (ISC_STATUS * status, isc_stmt_handle * stmt, unsigned short version, XSQLDA * out),                      \
    (status, stmt, version, out))                                                                              \
  X(ISC_STATUS, isc_dsql_describe_bind,                                                                        \
    (ISC_STATUS * status, isc_stmt_handle * stmt, unsigned short version, XSQLDA * in),                       \
    (status, stmt, version, in))                                                                               \
  X(ISC_STATUS, isc_dsql_execute,                                                                              \
    (ISC_STATUS * status, isc_tr_handle * tr, isc_stmt_handle * stmt, unsigned short version,                 \
     const XSQLDA* in),                                                                                        \
    (status, tr, stmt, version, in))                                                                           \
  X(ISC_STATUS, isc_dsql_execute2,                                                                             \
    (ISC_STATUS * status, isc_tr_handle * tr, isc_stmt_handle * stmt, unsigned short version,                 \
     const XSQLDA* in, const XSQLDA* out),                                                                     \
    (status, tr, stmt, version, in, out))                                                                      \
  X(ISC_STATUS, isc_dsql_fetch,                                                                                \
    (ISC_STATUS * status, isc_stmt_handle * stmt, unsigned short version, const XSQLDA* out),                 \
    (status, stmt, version, out))                                                                              \
  X(ISC_STATUS, isc_dsql_free_statement, (ISC_STATUS * status, isc_stmt_handle * stmt, unsigned short option), \
    (status, stmt, option))                                                                                    \
  X(ISC_STATUS, isc_dsql_sql_info,                                                                             \
    (ISC_STATUS * status, isc_stmt_handle * stmt, short itemsLength, const ISC_SCHAR* items,                  \
     short bufferLength, ISC_SCHAR* buffer),                                                                   \
    (status, stmt, itemsLength, items, bufferLength, buffer))                                                  \
  X(ISC_STATUS, isc_open_blob2,                                                                                \
    (ISC_STATUS * status, isc_db_handle * db, isc_tr_handle * tr, isc_blob_handle * blob, ISC_QUAD * id,      \
     ISC_USHORT bpbLength, const ISC_UCHAR* bpb),                                                              \
    (status, db, tr, blob, id, bpbLength, bpb))                                                                \
  X(ISC_STATUS, isc_create_blob2,                                                                              \
    (ISC_STATUS * status, isc_db_handle * db, isc_tr_handle * tr, isc_blob_handle * blob, ISC_QUAD * id,      \
     short bpbLength, const ISC_SCHAR* bpb),                                                                   \
    (status, db, tr, blob, id, bpbLength, bpb))                                                                \
  X(ISC_STATUS, isc_get_segment,                                                                               \
    (ISC_STATUS * status, isc_blob_handle * blob, unsigned short* read, unsigned short bufferLength,          \
     ISC_SCHAR* buffer),                                                                                       \
    (status, blob, read, bufferLength, buffer))                                                                \
  X(ISC_STATUS, isc_put_segment,                                                                               \
    (ISC_STATUS * status, isc_blob_handle * blob, unsigned short length, const ISC_SCHAR* data),              \
    (status, blob, length, data))                                                                              \
  X(ISC_STATUS, isc_close_blob, (ISC_STATUS * status, isc_blob_handle * blob), (status, blob))                \
  X(ISC_STATUS, isc_cancel_blob, (ISC_STATUS * status, isc_blob_handle * blob), (status, blob))              \
  X(ISC_STATUS, isc_compile_request,                                                                           \
    (ISC_STATUS * status, isc_db_handle * db, isc_req_handle * request, short blrLength, const ISC_SCHAR* blr), \
    (status, db, request, blrLength, blr))                                                                     \
  X(ISC_STATUS, isc_start_request,                                                                             \
    (ISC_STATUS * status, isc_req_handle * request, isc_tr_handle * tr, short level),                         \
    (status, request, tr, level))                                                                              \
  X(ISC_STATUS, isc_send,                                                                                      \
    (ISC_STATUS * status, isc_req_handle * request, short message, short length, const void* data,            \
     short level),                                                                                             \
    (status, request, message, length, data, level))                                                           \
  X(ISC_STATUS, isc_release_request, (ISC_STATUS * status, isc_req_handle * request), (status, request))      \
  X(ISC_LONG, isc_sqlcode, (const ISC_STATUS* status), (status))                                              \
  X(ISC_LONG, isc_vax_integer, (const ISC_SCHAR* bytes, short length), (bytes, length))                       \
  X(ISC_LONG, fb_interpret, (ISC_SCHAR * buffer, unsigned int size, const ISC_STATUS** cursor),               \
    (buffer, size, cursor))

// Functions whose wrappers are written out below.
#define OWN_FUNCTIONS(X)                                                                                       \
  X(ISC_STATUS, isc_attach_database,                                                                           \
    (ISC_STATUS * status, short nameLength, const ISC_SCHAR* name, isc_db_handle* db, short dpbLength,        \
     const ISC_SCHAR* dpb),                                                                                    \
    _)                                                                                                         \
  X(ISC_STATUS, isc_start_transaction, (ISC_STATUS * status, isc_tr_handle * tr, short count, ...), _)

#define LINUX_POINTER(type, name, params, args) static type(LINUX_ABI* linux_##name) params;
PLAIN_FUNCTIONS(LINUX_POINTER)
OWN_FUNCTIONS(LINUX_POINTER)

#define WRAPPER(type, name, params, args) \
  type ISC_EXPORT name params { return linux_##name args; }
PLAIN_FUNCTIONS(WRAPPER)

// Fills a status vector with a failure of the stand-in itself, which fb_interpret reads like any other.
static ISC_STATUS Refuse(ISC_STATUS* status, const char* reason) {
  status[0] = isc_arg_gds;
  status[1] = isc_random;
  status[2] = isc_arg_string;
  status[3] = (ISC_STATUS)reason;
  status[4] = isc_arg_end;
  return status[1];
}

// "C:\..." or "Z:/...": a file of this machine, which the Linux client knows only by its Unix path.
static BOOL IsDrivePath(const WCHAR* name) {
  return ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':' &&
         (name[2] == '\\' || name[2] == '/');
}

// As Firebird's Windows client reads them, database names are in the ANSI code page unless the parameter
// block (of version 1, ZelStart's) holds isc_dpb_utf8_filename.
static UINT NameCodePage(const ISC_SCHAR* dpb, short dpbLength) {
  if (dpbLength < 1 || dpb[0] != isc_dpb_version1) return CP_ACP;
  for (short at = 1; at + 1 < dpbLength; at += 2 + (unsigned char)dpb[at + 1]) {
    if (dpb[at] == isc_dpb_utf8_filename) return CP_UTF8;
  }
  return CP_ACP;
}

// Wine names a file of a drive through the prefix's link for it (".../dosdevices/c:/users/..."), and the
// Linux client takes everything before a colon for a host. The file's real path has no such link; a file
// that is not there keeps Wine's name, so that the attachment reports it missing.
static char* WithoutDriveLink(char* unixName) {
  char* real = realpath(unixName, NULL);
  if (!real) return unixName;
  char* copy = HeapAlloc(GetProcessHeap(), 0, strlen(real) + 1);
  if (copy) {
    strcpy(copy, real);
    HeapFree(GetProcessHeap(), 0, unixName);
  }
  free(real);
  return copy ? copy : unixName;
}

// The name as the Linux client in a UTF-8 locale takes it: a drive path becomes its real Unix path, any other
// name ("host/port:path") only changes to UTF-8. Allocated on the process heap; NULL when it cannot be.
static char* LinuxName(const char* name, size_t length, UINT codePage) {
  int wideLength = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name, (int)length, NULL, 0);
  if (wideLength <= 0 && length > 0) return NULL;
  WCHAR* wide = HeapAlloc(GetProcessHeap(), 0, (wideLength + 1) * sizeof(WCHAR));
  if (!wide) return NULL;
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name, (int)length, wide, wideLength);
  wide[wideLength] = 0;
  char* linuxName = NULL;
  if (IsDrivePath(wide)) {
    linuxName = wine_get_unix_file_name(wide);
    if (linuxName) linuxName = WithoutDriveLink(linuxName);
  } else {
    int utf8Length = WideCharToMultiByte(CP_UTF8, 0, wide, wideLength + 1, NULL, 0, NULL, NULL);
    linuxName = HeapAlloc(GetProcessHeap(), 0, utf8Length);
    if (linuxName) WideCharToMultiByte(CP_UTF8, 0, wide, wideLength + 1, linuxName, utf8Length, NULL, NULL);
  }
  HeapFree(GetProcessHeap(), 0, wide);
  return linuxName;
}

ISC_STATUS ISC_EXPORT isc_attach_database(ISC_STATUS* status, short nameLength, const ISC_SCHAR* name,
                                          isc_db_handle* db, short dpbLength, const ISC_SCHAR* dpb) {
  size_t length = nameLength > 0 ? (size_t)nameLength : strlen(name);
  char* linuxName = LinuxName(name, length, NameCodePage(dpb, dpbLength));
  if (!linuxName) return Refuse(status, "fbclient stand-in: the database name has no Linux form");
  ISC_STATUS result = linux_isc_attach_database(status, 0, linuxName, db, dpbLength, dpb);
  HeapFree(GetProcessHeap(), 0, linuxName);
  return result;
}

// ZelStart starts each transaction on one database: the Windows variable arguments are rebuilt for that
// count only.
ISC_STATUS ISC_EXPORT_VARARG isc_start_transaction(ISC_STATUS* status, isc_tr_handle* tr, short count, ...) {
  if (count != 1) return Refuse(status, "fbclient stand-in: isc_start_transaction takes exactly one database");
  __builtin_ms_va_list arguments;
  __builtin_ms_va_start(arguments, count);
  isc_db_handle* db = __builtin_va_arg(arguments, isc_db_handle*);
  int tpbLength = __builtin_va_arg(arguments, int);
  const ISC_SCHAR* tpb = __builtin_va_arg(arguments, const ISC_SCHAR*);
  __builtin_ms_va_end(arguments);
  return linux_isc_start_transaction(status, tr, 1, db, tpbLength, tpb);
}

static BOOL Resolve(void* library, const char* name, void** pointer) {
  *pointer = dlsym(library, name);
  if (!*pointer) fprintf(stderr, "fbclient stand-in: libfbclient.so.2 has no %s\n", name);
  return *pointer != NULL;
}

// Loads the Linux client when Windows loads this DLL; a failure makes LoadLibrary fail, with the reason on
// standard error.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
  (void)instance;
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  // Never closed: the client's threads and exit handlers live in it until the process ends.
  void* library = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "fbclient stand-in: %s\n", dlerror());
    return FALSE;
  }
#define RESOLVE(type, name, params, args) && Resolve(library, #name, (void**)&linux_##name)
  return TRUE PLAIN_FUNCTIONS(RESOLVE) OWN_FUNCTIONS(RESOLVE);
}
