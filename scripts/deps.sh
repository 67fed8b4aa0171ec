#!/usr/bin/env bash
# Builds the program's third-party libraries for 32-bit Windows (mingw-w64, i686)
# from Debian source packages into a prefix outside the work tree.
#
#   bash scripts/deps.sh                 build what is missing, then print the prefix
#   bash scripts/deps.sh --print-prefix  only print the prefix (no download, no build)
#
# TOLVANE_DEPS_ROOT (default /var/cache/tolvane) holds the prefixes (deps-<key>),
# the downloaded source packages (src/) and the temporary build folders.
# <key> hashes this script, the source package versions, the installed
# googletest and Boost packages and the cross toolchain, so any change of
# those gives a new prefix instead of a stale one.
# Progress goes to stderr; the prefix is the only thing printed on stdout.
set -euo pipefail
shopt -s inherit_errexit

self=$(readlink -f "${BASH_SOURCE[0]}")
root=${TOLVANE_DEPS_ROOT:-/var/cache/tolvane}

say() { printf 'deps: %s\n' "$*" >&2; }
die() { printf 'deps: error: %s\n' "$*" >&2; exit 1; }

mode=build
case "${1:-}" in
  '') ;;
  --print-prefix) mode=print ;;
  *) printf 'usage: bash %s [--print-prefix]\n' "$0" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { printf 'usage: bash %s [--print-prefix]\n' "$0" >&2; exit 2; }

case "$root" in
  /*) ;;
  *) die "TOLVANE_DEPS_ROOT must be an absolute path (got '$root')" ;;
esac
# ninja and the libraries' build files do not cope with blanks in paths
case "$root" in
  *[[:space:]]*) die "TOLVANE_DEPS_ROOT must not contain blanks (got '$root')" ;;
esac
root=${root%/}

# A build must not pick up flags from the caller's environment: they are not
# part of the key.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS CMAKE_GENERATOR CMAKE_TOOLCHAIN_FILE \
      CMAKE_PREFIX_PATH CMAKE_BUILD_TYPE MAKEFLAGS
export LC_ALL=C

host=i686-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
ar=$host-ar
windres=$host-windres
nm=$host-nm
sysroot=/usr/$host

# Debian source packages and the upstream versions the program is written for.
src_pkgs=(lzma libwebp libtorrent-rasterbar)
declare -A upstream=([lzma]=9.22 [libwebp]=1.2.4 [libtorrent-rasterbar]=2.0.8)
# Packages whose versions go into the key besides the source packages.
toolchain_pkgs=(gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix
                mingw-w64-i686-dev binutils-mingw-w64-i686 cmake)

for tool in "$cc" "$cxx" "$ar" "$windres" "$nm" apt-cache dpkg-query sha256sum; do
  command -v "$tool" >/dev/null || die "$tool not found; run scripts/setup.sh first"
done

# Newest version of source package $1 whose upstream version is $2, from the
# apt lists (deb-src).
pick_version() {
  local pkg=$1 want=$2 v best=
  while read -r v; do
    local up=${v#*:}
    up=${up%-*}
    [ "$up" = "$want" ] || continue
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done < <(apt-cache showsrc "$pkg" 2>/dev/null |
           awk -v p="$pkg" '/^Package: /{cur=$2} /^Version: /{if (cur==p) print $2}')
  [ -n "$best" ] || die "no source package $pkg $want-* in the apt lists (is the deb-src entry there and 'apt-get update' done? see scripts/setup.sh)"
  printf '%s\n' "$best"
}

installed_version() {
  local v
  v=$(dpkg-query -W -f='${Status}|${Version}' "$1" 2>/dev/null) || v=
  case "$v" in
    'install ok installed|'*) printf '%s\n' "${v#*|}" ;;
    *) die "package $1 is not installed; run scripts/setup.sh first" ;;
  esac
}

declare -A ver
for p in "${src_pkgs[@]}"; do ver[$p]=$(pick_version "$p" "${upstream[$p]}"); done

# libboost-dev is a metapackage; the headers come from the versioned package.
boost_dev=$(dpkg-query -W -f='${Depends}' libboost-dev 2>/dev/null | grep -o 'libboost[0-9.]*-dev' | head -n1) || true
[ -n "$boost_dev" ] || die "libboost-dev is not installed; run scripts/setup.sh first"

key_input() {
  printf 'script %s\n' "$(sha256sum < "$self" | cut -d' ' -f1)"
  for p in "${src_pkgs[@]}"; do printf 'source %s %s\n' "$p" "${ver[$p]}"; done
  local p v
  for p in googletest libboost-dev "$boost_dev" "${toolchain_pkgs[@]}"; do
    v=$(installed_version "$p")
    printf 'package %s %s\n' "$p" "$v"
  done
  v=$("$cc" --version | head -n1)
  printf 'cc %s\n' "$v"
  v=$("$cxx" --version | head -n1)
  printf 'cxx %s\n' "$v"
}
manifest=$(key_input)
key=$(printf '%s\n' "$manifest" | sha256sum | cut -c1-12)
prefix=$root/deps-$key
stamp_name=.tolvane-deps-complete
stamp=$prefix/$stamp_name

if [ "$mode" = print ]; then
  printf '%s\n' "$prefix"
  exit 0
fi
if [ -f "$stamp" ]; then
  say "up to date"
  printf '%s\n' "$prefix"
  exit 0
fi

# ---------------------------------------------------------------- cold build
mkdir -p "$root/src"
for tool in apt-get dpkg-source cmake ninja flock perl; do
  command -v "$tool" >/dev/null || die "$tool not found; run scripts/setup.sh first"
done

# One build at a time per deps root; a second run waits, then finds the stamp.
exec 9>"$root/.lock"
if ! flock -n 9; then
  say "waiting for another deps.sh run to finish"
  flock 9
fi
if [ -f "$stamp" ]; then
  say "up to date"
  printf '%s\n' "$prefix"
  exit 0
fi

# Left-overs of interrupted runs (we hold the lock, so nobody is using them).
rm -rf "$root"/deps-*.tmp "$root"/build.* "$root"/src/.download.*

jobs=$(nproc)
stage=$prefix.tmp
build=$(mktemp -d "$root/build.XXXXXX")
logs=$build/logs
mkdir -p "$logs" "$stage/lib" "$stage/include"
started=$SECONDS
ok=0
cleanup() {
  if [ "$ok" = 1 ]; then
    rm -rf "$build"
  else
    say "build folder and logs kept in $build"
  fi
}
trap cleanup EXIT
trap 'say "interrupted"; exit 130' INT TERM HUP

# run LOG CMD...: CMD's output goes to the log; on failure show its tail and stop.
run() {
  local log=$1; shift
  printf '+ %s\n' "$*" >>"$log"
  if ! "$@" >>"$log" 2>&1; then
    say "error: failed: $*"
    say "last lines of $log:"
    tail -n 40 "$log" | sed 's/^/  | /' >&2
    exit 1
  fi
}

step_t0=0
step() { step_t0=$SECONDS; say "$*"; }
step_done() { say "  done in $((SECONDS - step_t0)) s"; }

# fetch PKG: the source package's files, cached under src/PKG_VERSION/.
fetch() {
  local pkg=$1 v=${ver[$1]} dir=$root/src/$1_${ver[$1]}
  if [ -f "$dir/${pkg}_${v#*:}.dsc" ]; then return 0; fi
  say "downloading source package $pkg $v"
  local tmp
  tmp=$(mktemp -d "$root/src/.download.XXXXXX")
  # apt's download sandbox user must be able to write there
  if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$tmp"; fi
  ( cd "$tmp" && apt-get source --download-only -q "$pkg=$v" ) >>"$logs/download.log" 2>&1 || {
    say "error: apt-get source $pkg=$v failed; last lines of $logs/download.log:"
    tail -n 20 "$logs/download.log" | sed 's/^/  | /' >&2
    exit 1
  }
  [ -f "$tmp/${pkg}_${v#*:}.dsc" ] || die "apt-get source $pkg=$v gave no ${pkg}_${v#*:}.dsc"
  chown -R "$(id -u):$(id -g)" "$tmp" 2>/dev/null || true
  chmod 755 "$tmp"
  rm -rf "$dir"
  mv "$tmp" "$dir"
}

# unpack PKG DIR: the cached source package, with Debian's patches, into DIR.
unpack() {
  local pkg=$1 v=${ver[$1]}
  run "$logs/unpack.log" dpkg-source --no-check --no-copy -x \
    "$root/src/${pkg}_$v/${pkg}_${v#*:}.dsc" "$2"
}

for p in "${src_pkgs[@]}"; do fetch "$p"; done

# Toolchain file for the libraries' own CMake builds. Programs are looked up on
# the build machine; libraries, headers and packages only in the mingw sysroot
# and in the prefix being built (the native /usr/include must stay hidden).
toolchain=$build/toolchain-i686.cmake
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER $(command -v "$cc"))
set(CMAKE_CXX_COMPILER $(command -v "$cxx"))
set(CMAKE_RC_COMPILER $(command -v "$windres"))
set(CMAKE_AR $(command -v "$ar") CACHE FILEPATH "")
set(CMAKE_RANLIB $(command -v "$host-ranlib") CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH $sysroot $stage)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# Flags shared by the CMake builds: static, Release at -O2 (CMake's own Release
# default is -O3).
cmake_common=(
  -G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
  -DCMAKE_INSTALL_PREFIX="$stage"
  -DCMAKE_PREFIX_PATH="$stage"
  -DCMAKE_INSTALL_LIBDIR=lib
  -DBUILD_SHARED_LIBS=OFF
)

# ------------------------------------------------------------- LZMA SDK 9.22
step "building LZMA SDK ${ver[lzma]} (C library and extract-only console archiver)"
sdk=$build/lzma
unpack lzma "$sdk"
[ -f "$sdk/C/7zIn.c" ] && [ -f "$sdk/CPP/7zip/UI/Console/Main.cpp" ] ||
  die "unexpected layout of the lzma source package in $sdk"

# The program includes the archiver's internal headers from the untouched tree.
mkdir -p "$stage/share/lzma-sdk" "$stage/include/lzma"
cp -a "$sdk/C" "$sdk/CPP" "$stage/share/lzma-sdk/"
# All C headers in one flat folder, for -I prefix/include/lzma.
while IFS= read -r -d '' h; do
  [ ! -e "$stage/include/lzma/${h##*/}" ] || die "two C headers named ${h##*/} in the SDK"
  cp "$h" "$stage/include/lzma/"
done < <(find "$sdk/C" -name '*.h' -print0 | sort -z)

# The C part and the C++ part share these defines, so that each C file is
# compiled once (into liblzmasdk.a) and fits both. No _7ZIP_ST: the C++
# 7z decoder always uses the threaded coder mixer, and in the C files the
# define only changes encoder internals. No _7ZIP_PPMD_SUPPPORT either: the
# archiver has no PPMd decoder, so the C reader does not get one.
sdk_defs="-DUNICODE -D_UNICODE -DEXTRACT_ONLY -D_NO_CRYPTO -DWIN_LONG_PATH"

# Formats and codecs register from static constructors, which a linker drops
# from a static library unless something references their unit: give each an
# empty C function the program can call. The SDK files have CRLF endings.
anchors=(
  crc:CPP/Common/CRC.cpp
  7z:CPP/7zip/Archive/7z/7zRegister.cpp
  bcj:CPP/7zip/Compress/BcjRegister.cpp
  bcj2:CPP/7zip/Compress/Bcj2Register.cpp
  branch:CPP/7zip/Compress/BranchRegister.cpp
  copy:CPP/7zip/Compress/CopyRegister.cpp
  lzma:CPP/7zip/Compress/LzmaRegister.cpp
  lzma2:CPP/7zip/Compress/Lzma2Register.cpp
  delta:CPP/7zip/Compress/DeltaFilter.cpp
  byteswap:CPP/7zip/Compress/ByteSwap.cpp
)
for a in "${anchors[@]}"; do
  name=${a%%:*} f=$sdk/${a#*:}
  [ -f "$f" ] || die "anchor unit ${a#*:} not found in the SDK"
  if head -n1 "$f" | grep -q $'\r$'; then eol=$'\r\n'; else eol=$'\n'; fi
  [ -z "$(tail -c1 "$f")" ] || printf '%s' "$eol" >>"$f"
  printf 'extern "C" void link_anchor_%s(void) {}%s' "$name" "$eol" >>"$f"
done

# sdk_edit UNIT OLD NEW: replaces the one occurrence of the text OLD in UNIT of the
# build copy by NEW. Both are written with "\n"; they match and get the file's own
# line ends. Anything but exactly one match stops the build.
sdk_edit() {
  local f=$sdk/$1
  [ -f "$f" ] || die "sdk_edit: unit $1 not found in the SDK"
  OLD=$2 NEW=$3 perl -0777 -i -pe '
    my $eol = /\r\n/ ? "\r\n" : "\n";
    (my $old = $ENV{OLD}) =~ s/\n/$eol/g;
    (my $new = $ENV{NEW}) =~ s/\n/$eol/g;
    my $n = () = /\Q$old\E/g;
    die "sdk_edit: expected one match, found $n\n" unless $n == 1;
    s/\Q$old\E/$new/;
  ' "$f" || die "sdk_edit: the expected text is not in $1 (once): $(printf '%s' "$2" | head -n1)"
}

# The program's changes to the console front end. The archiver runs inside the
# program, on the caller's thread, over a command line the caller builds.
sdk_edit CPP/7zip/UI/Console/Main.cpp '
int Main2(
  #ifndef _WIN32
  int numArgs, const char *args[]
  #endif
)
{' '
int Main2(const wchar_t *commandLine)
{'
sdk_edit CPP/7zip/UI/Console/Main.cpp '
  NCommandLineParser::SplitCommandLine(GetCommandLineW(), commandStrings);' '
  // No command line given: the process'"'"'s own.
  NCommandLineParser::SplitCommandLine(commandLine ? commandLine : GetCommandLineW(), commandStrings);'
# Only extraction is kept: listing does nothing, the other commands are refused.
sdk_edit CPP/7zip/UI/Console/Main.cpp '
  parser.Parse2(options);
' '
  parser.Parse2(options);

  if (options.Command.CommandType == NCommandType::kList)
    return NExitCode::kSuccess;
  if (!options.Command.IsFromExtractGroup() &&
      options.Command.CommandType != NCommandType::kInfo)
  {
    stdStream << "Error: " << kUserErrorMessage << endl;
    return NExitCode::kUserError;
  }
'
# The progress of an extraction goes to the program, which may stop the run.
sdk_edit CPP/7zip/UI/Console/ExtractCallbackConsole.cpp '
STDMETHODIMP CExtractCallbackConsole::SetTotal(UInt64)
{
  if (NConsoleClose::TestBreakSignal())
    return E_ABORT;
  return S_OK;
}

STDMETHODIMP CExtractCallbackConsole::SetCompleted(const UInt64 *)
{
  if (NConsoleClose::TestBreakSignal())
    return E_ABORT;
  return S_OK;
}' '
// Provided by the program that contains this console.
void extract_progress_total(UInt64 total);
HRESULT extract_progress_done(UInt64 done);

STDMETHODIMP CExtractCallbackConsole::SetTotal(UInt64 total)
{
  if (NConsoleClose::TestBreakSignal())
    return E_ABORT;
  extract_progress_total(total);
  return S_OK;
}

STDMETHODIMP CExtractCallbackConsole::SetCompleted(const UInt64 *completed)
{
  if (NConsoleClose::TestBreakSignal())
    return E_ABORT;
  if (!completed)
    return S_OK;
  return extract_progress_done(*completed);
}'
# A destructor that throws ends the process (destructors are noexcept); a handler
# left installed only changes how a later break is counted.
sdk_edit CPP/7zip/UI/Console/ConsoleClose.cpp '
CCtrlHandlerSetter::~CCtrlHandlerSetter()
{
  #if !defined(UNDER_CE) && defined(_WIN32)
  if(!SetConsoleCtrlHandler(HandlerRoutine, FALSE))
    throw "SetConsoleCtrlHandler fails";
  #endif
}' '
CCtrlHandlerSetter::~CCtrlHandlerSetter()
{
  #if !defined(UNDER_CE) && defined(_WIN32)
  SetConsoleCtrlHandler(HandlerRoutine, FALSE);
  #endif
}'

# Mends of the SDK's own faults on hostile packs (outside input): each edit is at
# the cause, so that both readers end such a pack with an error instead of a crash.

# C reader: a header without SubStreamsInfo is valid (the archiver reads each
# folder as one stream of its whole size); the reader left the sizes of its files
# unset and read them through a null pointer.
sdk_edit C/7zIn.c '
    ISzAlloc *alloc,
    ISzAlloc *allocTemp)
{
  for (;;)
  {
    UInt64 type;
    RINOK(SzReadID(sd, &type));
    if ((UInt64)(int)type != type)
      return SZ_ERROR_UNSUPPORTED;
    switch((int)type)
    {
      case k7zIdEnd:
        return SZ_OK;' '
    ISzAlloc *alloc,
    ISzAlloc *allocTemp)
{
  int subStreamsRead = 0;
  for (;;)
  {
    UInt64 type;
    RINOK(SzReadID(sd, &type));
    if ((UInt64)(int)type != type)
      return SZ_ERROR_UNSUPPORTED;
    switch((int)type)
    {
      case k7zIdEnd:
        if (!subStreamsRead && p->NumFolders != 0)
        {
          /* No SubStreamsInfo: one stream per folder, read as an empty one. */
          Byte end = k7zIdEnd;
          CSzData none;
          none.Data = &end;
          none.Size = 1;
          return SzReadSubStreamsInfo(&none, p->NumFolders, p->Folders,
              numUnpackStreams, unpackSizes, digestsDefined, digests, allocTemp);
        }
        return SZ_OK;'
sdk_edit C/7zIn.c '
      case k7zIdSubStreamsInfo:
      {
        RINOK(SzReadSubStreamsInfo(sd, p->NumFolders, p->Folders,' '
      case k7zIdSubStreamsInfo:
      {
        subStreamsRead = 1;
        RINOK(SzReadSubStreamsInfo(sd, p->NumFolders, p->Folders,'
# C reader: files with data beyond the streams that the folders hold, and files
# without names (SzArEx_GetFileNameUtf16 reads FileNameOffsets unchecked).
sdk_edit C/7zIn.c '
      if (file->HasStream)
      {
        file->IsDir = 0;' '
      if (file->HasStream)
      {
        if (sizeIndex >= numUnpackStreams)
          return SZ_ERROR_ARCHIVE;
        file->IsDir = 0;'
sdk_edit C/7zIn.c '
  return SzArEx_Fill(p, allocMain);
}' '
  /* Entries are known by their names: a header without them is refused. */
  if (numFiles != 0 && p->FileNameOffsets == 0)
    return SZ_ERROR_ARCHIVE;
  return SzArEx_Fill(p, allocMain);
}'
# Archiver: the "external" byte of the encoded header's folder list points into
# additional streams that this header cannot have (a null vector).
sdk_edit CPP/7zip/Archive/7z/7zIn.cpp '
    int dataIndex = (int)archive->ReadNum();
    if (dataIndex < 0 || dataIndex >= dataVector->Size())' '
    int dataIndex = (int)archive->ReadNum();
    if (!dataVector || dataIndex < 0 || dataIndex >= dataVector->Size())'
# Archiver: without SubStreamsInfo each folder is one stream (as without
# MainStreamsInfo), and no file may have data beyond the streams read.
sdk_edit CPP/7zip/Archive/7z/7zIn.cpp '
        digestsDefined,
        digests);
    db.ArchiveInfo.DataStartPosition += db.ArchiveInfo.StartPositionAfterHeader;
    type = ReadID();
  }
  else
  {' '
        digestsDefined,
        digests);
    db.ArchiveInfo.DataStartPosition += db.ArchiveInfo.StartPositionAfterHeader;
    type = ReadID();
  }
  if (db.NumUnpackStreamsVector.IsEmpty())
  {'
sdk_edit CPP/7zip/Archive/7z/7zIn.cpp '
    if (file.HasStream)
    {
      file.IsDir = false;
      isAnti = false;' '
    if (file.HasStream)
    {
      if (sizeIndex >= (CNum)unpackSizes.Size() || sizeIndex >= (CNum)digests.Size() ||
          sizeIndex >= (CNum)digestsDefined.Size())
        ThrowIncorrect();
      file.IsDir = false;
      isAnti = false;'
# Archiver: stream counts of SubStreamsInfo: a second list was added after the
# first (folders read past their end), and counts whose total overflows the digest
# count made digests be read past their list.
sdk_edit CPP/7zip/Archive/7z/7zIn.cpp '
    if (type == NID::kNumUnpackStream)
    {
      for (int i = 0; i < folders.Size(); i++)
        numUnpackStreamsInFolders.Add(ReadNum());
      continue;
    }' '
    if (type == NID::kNumUnpackStream)
    {
      numUnpackStreamsInFolders.Clear();
      UInt64 total = 0;
      for (int i = 0; i < folders.Size(); i++)
      {
        CNum n = ReadNum();
        total += n;
        if (total > kNumMax)
          ThrowUnsupported();
        numUnpackStreamsInFolders.Add(n);
      }
      continue;
    }'
# Archiver: a folder whose coder is missing (E_NOTIMPL) left the previous folder's
# bind info marked as current over an empty coder list, and the next folder of that
# bind info called through a stale pointer.
sdk_edit CPP/7zip/Archive/7z/7zDecode.cpp '
    int i;
    _decoders.Clear();' '
    int i;
    // Until every coder exists there are none to reuse.
    _bindInfoExPrevIsDefined = false;
    _decoders.Clear();'
# Archiver: a path longer than Windows paths can be (32,767 characters) is cut short
# by the system instead of refused, so the item would be written under another name.
sdk_edit CPP/7zip/UI/Common/ArchiveExtractCallback.cpp '
    UString processedPath = MakePathNameFromParts(pathParts);
    if (!isAnti)' '
    UString processedPath = MakePathNameFromParts(pathParts);
    {
      FString fullDir;
      if (!NFile::NDirectory::MyGetFullPathName(_directoryPath, fullDir))
        fullDir = _directoryPath;
      // With the "\\?\" prefix of long paths
      if (fullDir.Length() + processedPath.Length() + 4 > 32767)
      {
        RINOK(_extractCallback2->MessageError(L"path too long, not extracted: " + _filePath.Left(260)));
        return S_OK;
      }
    }
    if (!isAnti)'
# Archiver: an item's folder is made in one call when the one above it exists;
# otherwise each folder of its path is made through a handle of the one above it.
# Made by full path from the top for every item, every level walked the whole path
# again, and an entry thousands of folders deep took minutes.
sdk_edit CPP/7zip/UI/Common/ArchiveExtractCallback.cpp '
#include "ArchiveExtractCallback.h"

using namespace NWindows;' '
#include "ArchiveExtractCallback.h"

#include <winternl.h>

using namespace NWindows;'
sdk_edit CPP/7zip/UI/Common/ArchiveExtractCallback.cpp '
void CArchiveExtractCallback::CreateComplexDirectory(const UStringVector &dirPathParts, FString &fullPath)
{
  fullPath = _directoryPath;
  for (int i = 0; i < dirPathParts.Size(); i++)
  {
    if (i > 0)
      fullPath += FCHAR_PATH_SEPARATOR;
    fullPath += us2fs(dirPathParts[i]);
    NFile::NDirectory::MyCreateDirectory(fullPath);
  }
}' '
// Opens or creates the folder name inside the open folder parent; NULL on failure.
// The parts of a path are clean names here (no "." or "..", no trailing dots or
// blanks), so the name means what it means in a full path.
static HANDLE OpenSubFolder(HANDLE parent, const UString &name)
{
  if (name.IsEmpty() || name.Length() > 0x7FFF)
    return NULL;
  UNICODE_STRING us;
  us.Buffer = (PWSTR)(const wchar_t *)name;
  us.Length = us.MaximumLength = (USHORT)(name.Length() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, parent, NULL);
  IO_STATUS_BLOCK iosb;
  HANDLE h = NULL;
  NTSTATUS st = NtCreateFile(&h, FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE, &oa, &iosb, NULL,
      FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      FILE_OPEN_IF, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, NULL, 0);
  return st >= 0 ? h : NULL;
}

void CArchiveExtractCallback::CreateComplexDirectory(const UStringVector &dirPathParts, FString &fullPath)
{
  fullPath = _directoryPath;
  for (int i = 0; i < dirPathParts.Size(); i++)
  {
    if (i > 0)
      fullPath += FCHAR_PATH_SEPARATOR;
    fullPath += us2fs(dirPathParts[i]);
  }
  // Folders mostly come before their items, so one call is enough.
  if (NFile::NDirectory::MyCreateDirectory(fullPath) || ::GetLastError() == ERROR_ALREADY_EXISTS)
    return;
  FString path = _directoryPath;
  HANDLE h = ::CreateFileW(_directoryPath.IsEmpty() ? L"." : fs2us(_directoryPath),
      FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
  if (h == INVALID_HANDLE_VALUE)
    h = NULL;
  for (int i = 0; i < dirPathParts.Size(); i++)
  {
    if (i > 0)
      path += FCHAR_PATH_SEPARATOR;
    path += us2fs(dirPathParts[i]);
    HANDLE sub = h ? OpenSubFolder(h, dirPathParts[i]) : NULL;
    if (h)
      ::CloseHandle(h);
    h = sub;
    // The rest as before, by full path
    if (!h)
      NFile::NDirectory::MyCreateDirectory(path);
  }
  if (h)
    ::CloseHandle(h);
}'

# What Bundles/Alone7z builds, less MainAr.cpp (main) and
# Common/NewHandler.cpp (global operator new), and less what EXTRACT_ONLY
# leaves without a caller or cannot compile: the 7z writer units and
# XzHandler.cpp (it calls CMultiMethodProps::Init, which EXTRACT_ONLY removes).
console_units=(
  CPP/7zip/Bundles/Alone7z/StdAfx.cpp
  CPP/7zip/UI/Console/{BenchCon,ConsoleClose,ExtractCallbackConsole,List,Main,OpenCallbackConsole,PercentPrinter,UpdateCallbackConsole,UserInputUtils}.cpp
  CPP/Common/{CommandLineParser,CRC,IntToString,ListFileUtils,StdInStream,StdOutStream,MyString,StringConvert,StringToInt,UTFConvert,MyVector,Wildcard}.cpp
  CPP/Windows/{DLL,Error,FileDir,FileFind,FileIO,FileName,MemoryLock,PropVariant,PropVariantConversions,Synchronization,System,Time}.cpp
  CPP/7zip/Common/{CreateCoder,CWrappers,FilePathAutoRename,FileStreams,InBuffer,InOutTempBuffer,FilterCoder,LimitedStreams,LockedStream,MethodId,MethodProps,OffsetStream,OutBuffer,ProgressUtils,StreamBinder,StreamObjects,StreamUtils,VirtThread}.cpp
  CPP/7zip/UI/Common/{ArchiveCommandLine,ArchiveExtractCallback,ArchiveOpenCallback,Bench,DefaultName,EnumDirItems,Extract,ExtractingFilePath,LoadCodecs,OpenArchive,PropIDUtils,SetProperties,SortUtils,TempFiles,Update,UpdateAction,UpdateCallback,UpdatePair,UpdateProduce}.cpp
  CPP/7zip/Archive/{LzmaHandler,SplitHandler}.cpp
  CPP/7zip/Archive/Common/{CoderMixer2,CoderMixer2MT,CrossThreadProgress,DummyOutStream,HandlerOut,InStreamWithCRC,ItemNameUtils,MultiStream,OutStreamWithCRC,ParseProperties}.cpp
  CPP/7zip/Archive/7z/{7zCompressionMode,7zDecode,7zExtract,7zFolderOutStream,7zHandler,7zHeader,7zIn,7zProperties,7zRegister}.cpp
  CPP/7zip/Compress/{Bcj2Coder,Bcj2Register,BcjCoder,BcjRegister,BranchCoder,BranchMisc,BranchRegister,ByteSwap,CopyCoder,CopyRegister,DeltaFilter,Lzma2Decoder,Lzma2Encoder,Lzma2Register,LzmaDecoder,LzmaEncoder,LzmaRegister}.cpp
)
c_units=()
while IFS= read -r -d '' f; do c_units+=("${f#"$sdk"/}"); done < <(find "$sdk/C" -maxdepth 1 -name '*.c' -print0 | sort -z)

ninja_file=$build/lzma-build.ninja
{
  printf 'builddir = %s\n' "$build/lzma-obj"
  printf 'rule cc\n  command = %s -O2 %s -c $in -o $out\n  description = CC $in\n' "$cc" "$sdk_defs"
  printf 'rule cxx\n  command = %s -O2 %s -I%s -c $in -o $out\n  description = CXX $in\n' "$cxx" "$sdk_defs" "$sdk/CPP"
  printf 'rule ar\n  command = rm -f $out && %s rcs $out $in\n  description = AR $out\n' "$ar"
  c_objs=() cpp_objs=()
  for f in "${c_units[@]}"; do
    o=$build/lzma-obj/$(printf '%s' "${f%.c}" | tr '/' '_').o
    printf 'build %s: cc %s\n' "$o" "$sdk/$f"; c_objs+=("$o")
  done
  for f in "${console_units[@]}"; do
    [ -f "$sdk/$f" ] || die "console unit $f not found in the SDK"
    o=$build/lzma-obj/$(printf '%s' "${f%.cpp}" | tr '/' '_').o
    printf 'build %s: cxx %s\n' "$o" "$sdk/$f"; cpp_objs+=("$o")
  done
  printf 'build %s: ar %s\n' "$build/lzma-obj/liblzmasdk.a" "${c_objs[*]}"
  printf 'build %s: ar %s\n' "$build/lzma-obj/lib7zconsole.a" "${cpp_objs[*]}"
} >"$ninja_file"
run "$logs/lzma.log" ninja -f "$ninja_file" -j "$jobs"
n=$("$nm" -g --defined-only "$build/lzma-obj/lib7zconsole.a" | grep -c ' T _link_anchor_' || true)
[ "$n" = "${#anchors[@]}" ] || die "lib7zconsole.a has $n link anchors, expected ${#anchors[@]}"
n=$("$nm" -g --defined-only "$build/lzma-obj/lib7zconsole.a" | grep -c ' T __Z5Main2PKw$' || true)
[ "$n" = 1 ] || die "lib7zconsole.a has no Main2(const wchar_t *): the edit of Main.cpp did not take"
cp "$build/lzma-obj/liblzmasdk.a" "$build/lzma-obj/lib7zconsole.a" "$stage/lib/"
step_done

# ------------------------------------------------------------- libwebp 1.2.4
step "building libwebp ${ver[libwebp]} (decoder)"
unpack libwebp "$build/libwebp"
run "$logs/libwebp.log" cmake -S "$build/libwebp" -B "$build/libwebp-build" "${cmake_common[@]}" \
  -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
  -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
  -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF \
  -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_WEBP_JS=OFF
# Only the decoder is built, so 'cmake --install' (which wants every default
# target) is not used: the library and its two headers are copied.
run "$logs/libwebp.log" cmake --build "$build/libwebp-build" --target webpdecoder -j "$jobs"
mkdir -p "$stage/include/webp"
cp "$build/libwebp-build/libwebpdecoder.a" "$stage/lib/"
cp "$build/libwebp/src/webp/decode.h" "$build/libwebp/src/webp/types.h" "$stage/include/webp/"
step_done

# ------------------------------------------------------------- Boost headers
step "linking Boost headers of $boost_dev $(installed_version "$boost_dev")"
[ -f /usr/include/boost/version.hpp ] || die "/usr/include/boost/version.hpp not found (libboost-dev)"
ln -s /usr/include/boost "$stage/include/boost"

# ------------------------------------------------- libtorrent-rasterbar 2.0.8
step "building libtorrent-rasterbar ${ver[libtorrent-rasterbar]} (static, no OpenSSL)"
unpack libtorrent-rasterbar "$build/libtorrent"
# On i686 mingw std::max_align_t is 16-aligned when <cstdint> reaches stddef.h first and
# 8-aligned when <cstddef> (or <windows.h>, or Boost) does; libtorrent sizes buffers
# inside peer_connection with it, so objects compiled in different include orders
# disagree on that record's layout and no block is ever requested. Every object gets
# <cstddef> first: the library here, the program's objects that include its headers
# through CMakeLists.
run "$logs/libtorrent.log" cmake -S "$build/libtorrent" -B "$build/libtorrent-build" "${cmake_common[@]}" \
  -DCMAKE_CXX_FLAGS="-include cstddef" \
  -Dbuild_tests=OFF -Dbuild_examples=OFF -Dbuild_tools=OFF \
  -Dpython-bindings=OFF -Dpython-egg-info=OFF -Dgnutls=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GnuTLS=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_LibGcrypt=ON -DBoost_NO_BOOST_CMAKE=ON
run "$logs/libtorrent.log" cmake --build "$build/libtorrent-build" -j "$jobs"
run "$logs/libtorrent.log" cmake --install "$build/libtorrent-build"
[ -f "$stage/lib/cmake/LibtorrentRasterbar/LibtorrentRasterbarConfig.cmake" ] ||
  die "libtorrent installed no CMake package config"
step_done

# ------------------------------------------------------------------ GoogleTest
step "building GoogleTest $(installed_version googletest) from /usr/src/googletest"
[ -f /usr/src/googletest/CMakeLists.txt ] || die "/usr/src/googletest not found (googletest)"
run "$logs/googletest.log" cmake -S /usr/src/googletest -B "$build/googletest-build" "${cmake_common[@]}" \
  -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=ON
run "$logs/googletest.log" cmake --build "$build/googletest-build" -j "$jobs"
run "$logs/googletest.log" cmake --install "$build/googletest-build"
[ -f "$stage/lib/cmake/GTest/GTestConfig.cmake" ] || die "GoogleTest installed no CMake package config"
step_done

# --------------------------------------------------------------------- finish
# Installed text files (pkg-config files, ...) name the staging folder: point
# them at the final prefix. Nothing may point into the build folder.
esc() { printf '%s' "$1" | sed 's/[]\/$*.^|[]/\\&/g'; }
{ grep -rlIZF -- "$stage" "$stage" || true; } | xargs -0 -r sed -i "s/$(esc "$stage")/$(esc "$prefix")/g"
if bad=$(grep -rlIF -- "$build" "$stage"); then
  die "installed files refer to the build folder: $bad"
fi
# The build logs stay with the prefix, for a look at warnings later.
cp -r "$logs" "$stage/.build-logs"
printf '%s\n' "$manifest" >"$stage/$stamp_name"
rm -rf "$prefix"
mv -T "$stage" "$prefix"
ok=1
say "built in $((SECONDS - started)) s: $prefix"
printf '%s\n' "$prefix"
