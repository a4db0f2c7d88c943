/* A preloaded layer that proves a program never writes to a medium.
 *
 * A medium is a block device, a SCSI generic device, or a file named in MENDORA_GUARD_MEDIA
 * (paths separated by ':'; the same file by any name counts). The layer refuses, with EPERM,
 * and records as one line in the file MENDORA_GUARD_REPORT:
 *   - an open of a medium with write access or truncation (open, open64, openat, openat64,
 *     their fortified forms, creat, creat64, fopen, fopen64, freopen in a writing mode),
 *     and truncate of a medium's path;
 *   - any write to a medium's descriptor (write, pwrite, pwrite64, writev, pwritev, pwritev2,
 *     ftruncate, fallocate, posix_fallocate, copy_file_range and sendfile into it, a shared
 *     mmap with write access);
 *   - the ioctls that change a device (BLKDISCARD, BLKZEROOUT, BLKSECDISCARD and the others
 *     in kDeniedIoctls) on any descriptor;
 *   - any SG_IO command but INQUIRY and ATA PASS-THROUGH IDENTIFY (DEVICE or PACKET DEVICE).
 * The report file is created empty when the layer loads, so its presence shows the layer ran.
 * Every other call goes through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/blkpg.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#define MAX_MEDIA 256
#define SCSI_GENERIC_MAJOR 21

static struct { dev_t dev; ino_t ino; } g_media[MAX_MEDIA];
static int g_mediaCount = 0;
static int g_reportFd = -1;

static void Report(const char* call, const char* what) {
  char line[1024];
  const int n = snprintf(line, sizeof line, "readonly-guard: %s: %s (pid %d)\n", call, what,
                         (int)getpid());
  const size_t length = n < 0 ? 0 : (size_t)n < sizeof line ? (size_t)n : sizeof line - 1;
  /* Raw system calls: the layer's own output must not pass through its own checks. */
  if (g_reportFd >= 0) (void)!syscall(SYS_write, g_reportFd, line, length);
  (void)!syscall(SYS_write, 2, line, length);
}

static int IsMediumStat(const struct stat* st) {
  if (S_ISBLK(st->st_mode)) return 1;
  if (S_ISCHR(st->st_mode) && major(st->st_rdev) == SCSI_GENERIC_MAJOR) return 1;
  for (int i = 0; i < g_mediaCount; ++i)
    if (g_media[i].dev == st->st_dev && g_media[i].ino == st->st_ino) return 1;
  return 0;
}

static int IsMediumFd(int fd) {
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 && IsMediumStat(&st);
}

static int IsMediumPathAt(int dirfd, const char* path) {
  struct stat st;
  return path && fstatat(dirfd, path, &st, 0) == 0 && IsMediumStat(&st);
}

__attribute__((constructor)) static void LoadGuard(void) {
  const char* report = getenv("MENDORA_GUARD_REPORT");
  if (report && *report)
    g_reportFd = (int)syscall(SYS_openat, AT_FDCWD, report,
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const char* list = getenv("MENDORA_GUARD_MEDIA");
  if (!list) return;
  char* copy = strdup(list);
  if (!copy) return;
  for (char* save = NULL, *p = strtok_r(copy, ":", &save); p && g_mediaCount < MAX_MEDIA;
       p = strtok_r(NULL, ":", &save)) {
    struct stat st;
    if (stat(p, &st) != 0) continue;
    g_media[g_mediaCount].dev = st.st_dev;
    g_media[g_mediaCount].ino = st.st_ino;
    ++g_mediaCount;
  }
  free(copy);
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static int Deny(const char* call, const char* what) {
  Report(call, what);
  errno = EPERM;
  return -1;
}

static int DenyFd(const char* call, int fd) {
  char what[64];
  snprintf(what, sizeof what, "write to medium descriptor %d", fd);
  return Deny(call, what);
}

/* ---- opens ---- */

static int WritesOnOpen(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC); }

static int CheckOpen(const char* call, int dirfd, const char* path, int flags) {
  if (!WritesOnOpen(flags) || !IsMediumPathAt(dirfd, path)) return 0;
  char what[512];
  snprintf(what, sizeof what, "open of medium %s with write access", path);
  Deny(call, what);
  return -1;
}

static mode_t ModeArg(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  if (CheckOpen("open", AT_FDCWD, path, flags)) return -1;
  return REAL(open)(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  if (CheckOpen("open64", AT_FDCWD, path, flags)) return -1;
  return REAL(open64)(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  if (CheckOpen("openat", dirfd, path, flags)) return -1;
  return REAL(openat)(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  if (CheckOpen("openat64", dirfd, path, flags)) return -1;
  return REAL(openat64)(dirfd, path, flags, mode);
}

int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags);
int __openat64_2(int dirfd, const char* path, int flags);

int __open_2(const char* path, int flags) {
  if (CheckOpen("__open_2", AT_FDCWD, path, flags)) return -1;
  return REAL(__open_2)(path, flags);
}
int __open64_2(const char* path, int flags) {
  if (CheckOpen("__open64_2", AT_FDCWD, path, flags)) return -1;
  return REAL(__open64_2)(path, flags);
}
int __openat_2(int dirfd, const char* path, int flags) {
  if (CheckOpen("__openat_2", dirfd, path, flags)) return -1;
  return REAL(__openat_2)(dirfd, path, flags);
}
int __openat64_2(int dirfd, const char* path, int flags) {
  if (CheckOpen("__openat64_2", dirfd, path, flags)) return -1;
  return REAL(__openat64_2)(dirfd, path, flags);
}

int creat(const char* path, mode_t mode) {
  if (CheckOpen("creat", AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC)) return -1;
  return REAL(creat)(path, mode);
}
int creat64(const char* path, mode_t mode) {
  if (CheckOpen("creat64", AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC)) return -1;
  return REAL(creat64)(path, mode);
}

static int WritingMode(const char* mode) {
  return mode && (strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+'));
}

static int CheckFopen(const char* call, const char* path, const char* mode) {
  if (!WritingMode(mode) || !IsMediumPathAt(AT_FDCWD, path)) return 0;
  char what[512];
  snprintf(what, sizeof what, "fopen of medium %s in mode \"%s\"", path, mode);
  Deny(call, what);
  return -1;
}

FILE* fopen(const char* path, const char* mode) {
  if (CheckFopen("fopen", path, mode)) return NULL;
  return REAL(fopen)(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
  if (CheckFopen("fopen64", path, mode)) return NULL;
  return REAL(fopen64)(path, mode);
}
FILE* freopen(const char* path, const char* mode, FILE* stream) {
  if (CheckFopen("freopen", path, mode)) return NULL;
  return REAL(freopen)(path, mode, stream);
}

int truncate(const char* path, off_t length) {
  if (IsMediumPathAt(AT_FDCWD, path)) return Deny("truncate", path);
  return REAL(truncate)(path, length);
}
int truncate64(const char* path, off64_t length) {
  if (IsMediumPathAt(AT_FDCWD, path)) return Deny("truncate64", path);
  return REAL(truncate64)(path, length);
}

/* ---- writes to a medium's descriptor ---- */

ssize_t write(int fd, const void* buffer, size_t count) {
  if (IsMediumFd(fd)) return DenyFd("write", fd);
  return REAL(write)(fd, buffer, count);
}
ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  if (IsMediumFd(fd)) return DenyFd("pwrite", fd);
  return REAL(pwrite)(fd, buffer, count, offset);
}
ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  if (IsMediumFd(fd)) return DenyFd("pwrite64", fd);
  return REAL(pwrite64)(fd, buffer, count, offset);
}
ssize_t writev(int fd, const struct iovec* iov, int count) {
  if (IsMediumFd(fd)) return DenyFd("writev", fd);
  return REAL(writev)(fd, iov, count);
}
ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) {
  if (IsMediumFd(fd)) return DenyFd("pwritev", fd);
  return REAL(pwritev)(fd, iov, count, offset);
}
ssize_t pwritev64(int fd, const struct iovec* iov, int count, off64_t offset) {
  if (IsMediumFd(fd)) return DenyFd("pwritev64", fd);
  return REAL(pwritev64)(fd, iov, count, offset);
}
ssize_t pwritev2(int fd, const struct iovec* iov, int count, off_t offset, int flags) {
  if (IsMediumFd(fd)) return DenyFd("pwritev2", fd);
  return REAL(pwritev2)(fd, iov, count, offset, flags);
}
ssize_t pwritev64v2(int fd, const struct iovec* iov, int count, off64_t offset, int flags) {
  if (IsMediumFd(fd)) return DenyFd("pwritev64v2", fd);
  return REAL(pwritev64v2)(fd, iov, count, offset, flags);
}
int ftruncate(int fd, off_t length) {
  if (IsMediumFd(fd)) return DenyFd("ftruncate", fd);
  return REAL(ftruncate)(fd, length);
}
int ftruncate64(int fd, off64_t length) {
  if (IsMediumFd(fd)) return DenyFd("ftruncate64", fd);
  return REAL(ftruncate64)(fd, length);
}
int fallocate(int fd, int mode, off_t offset, off_t length) {
  if (IsMediumFd(fd)) return DenyFd("fallocate", fd);
  return REAL(fallocate)(fd, mode, offset, length);
}
int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
  if (IsMediumFd(fd)) return DenyFd("fallocate64", fd);
  return REAL(fallocate64)(fd, mode, offset, length);
}
int posix_fallocate(int fd, off_t offset, off_t length) {
  if (IsMediumFd(fd)) {
    DenyFd("posix_fallocate", fd);
    return EPERM;
  }
  return REAL(posix_fallocate)(fd, offset, length);
}
int posix_fallocate64(int fd, off64_t offset, off64_t length) {
  if (IsMediumFd(fd)) {
    DenyFd("posix_fallocate64", fd);
    return EPERM;
  }
  return REAL(posix_fallocate64)(fd, offset, length);
}
ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t length,
                        unsigned flags) {
  if (IsMediumFd(out)) return DenyFd("copy_file_range", out);
  return REAL(copy_file_range)(in, inOffset, out, outOffset, length, flags);
}
ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
  if (IsMediumFd(out)) return DenyFd("sendfile", out);
  return REAL(sendfile)(out, in, offset, count);
}
ssize_t sendfile64(int out, int in, off64_t* offset, size_t count) {
  if (IsMediumFd(out)) return DenyFd("sendfile64", out);
  return REAL(sendfile64)(out, in, offset, count);
}

static int WritableSharedMap(int prot, int flags, int fd) {
  return (prot & PROT_WRITE) && (flags & MAP_TYPE) != MAP_PRIVATE && IsMediumFd(fd);
}
void* mmap(void* address, size_t length, int prot, int flags, int fd, off_t offset) {
  if (WritableSharedMap(prot, flags, fd)) {
    DenyFd("mmap", fd);
    return MAP_FAILED;
  }
  return REAL(mmap)(address, length, prot, flags, fd, offset);
}
void* mmap64(void* address, size_t length, int prot, int flags, int fd, off64_t offset) {
  if (WritableSharedMap(prot, flags, fd)) {
    DenyFd("mmap64", fd);
    return MAP_FAILED;
  }
  return REAL(mmap64)(address, length, prot, flags, fd, offset);
}

/* ---- ioctls ---- */

static const struct { unsigned long request; const char* name; } kDeniedIoctls[] = {
    {BLKDISCARD, "BLKDISCARD"},   {BLKZEROOUT, "BLKZEROOUT"}, {BLKSECDISCARD, "BLKSECDISCARD"},
    {BLKPG, "BLKPG"},             {BLKRRPART, "BLKRRPART"},   {BLKROSET, "BLKROSET"},
    {BLKBSZSET, "BLKBSZSET"},     {BLKFLSBUF, "BLKFLSBUF"},
};

enum { kInquiry = 0x12, kAtaPassThrough12 = 0xA1, kAtaPassThrough16 = 0x85 };
enum { kAtaIdentifyDevice = 0xEC, kAtaIdentifyPacketDevice = 0xA1 };

static int IsAtaIdentify(unsigned char command) {
  return command == kAtaIdentifyDevice || command == kAtaIdentifyPacketDevice;
}

/* True for the read-only SCSI commands this program may send. */
static int IsAllowedScsi(const sg_io_hdr_t* io) {
  if (!io || io->interface_id != 'S' || !io->cmdp || io->cmd_len < 6) return 0;
  if (io->dxfer_direction != SG_DXFER_FROM_DEV && io->dxfer_direction != SG_DXFER_NONE) return 0;
  const unsigned char* cdb = io->cmdp;
  switch (cdb[0]) {
    case kInquiry:
      return 1;
    case kAtaPassThrough12:
      return io->cmd_len >= 12 && IsAtaIdentify(cdb[9]);
    case kAtaPassThrough16:
      return io->cmd_len >= 16 && IsAtaIdentify(cdb[14]);
    default:
      return 0;
  }
}

int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* argument = va_arg(ap, void*);
  va_end(ap);
  for (size_t i = 0; i < sizeof kDeniedIoctls / sizeof kDeniedIoctls[0]; ++i)
    if (request == kDeniedIoctls[i].request) return Deny("ioctl", kDeniedIoctls[i].name);
  if (request == SG_IO && !IsAllowedScsi((const sg_io_hdr_t*)argument)) {
    const sg_io_hdr_t* io = (const sg_io_hdr_t*)argument;
    char what[96];
    snprintf(what, sizeof what, "SG_IO command 0x%02x outside the read-only list",
             io && io->cmdp ? io->cmdp[0] : 0);
    return Deny("ioctl", what);
  }
  return REAL(ioctl)(fd, request, argument);
}
