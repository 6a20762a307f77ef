/* Loaded into a program under test with LD_PRELOAD: fails chosen calls the
 * way a file system or a loaded system would, as named in QUELM_SHIM_FAIL
 * ("rename": renameat2 reports EINVAL, as where RENAME_NOREPLACE is not
 * supported; "threads": pthread_create reports EAGAIN; "random": getrandom
 * reports ENOSYS, as a kernel without it; "unlink": unlinkat reports EIO,
 * as a failing disk; "slow-write": every write of
 * 64 KiB or more to a regular file takes 20 ms longer, as on a slow stick,
 * so that a test can act in the middle of an overwrite; "slow-read": the
 * same for every pread of 64 KiB or more (a read-back), the first of them
 * saying "<reading back>" on standard error, so that a test can act in the
 * middle of a read-back; "openat2": the
 * openat2 system call reports ENOSYS, and "statx": statx reports ENOSYS, as
 * older kernels; "proc": /proc is not mounted, so that /proc/self/fd is not
 * there and nothing under it opens or changes its mode; "tmpfile": openat
 * with O_TMPFILE reports EOPNOTSUPP, as a file system without nameless
 * files). Each refusal is
 * noted as one line in the file QUELM_SHIM_LOG, when set. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int failing(const char* what) {
    const char* list = getenv("QUELM_SHIM_FAIL");
    return list != NULL && strstr(list, what) != NULL;
}

static void note(const char* line) {
    const char* log = getenv("QUELM_SHIM_LOG");
    if (log == NULL) return;
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t ignored = write(fd, line, strlen(line));
    (void)ignored;
    close(fd);
}

__attribute__((constructor)) static void loaded(void) {
    if (getenv("QUELM_SHIM_FAIL") != NULL) note("loaded\n");
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags) {
    if (failing("rename")) {
        note("renameat2 refused\n");
        errno = EINVAL;
        return -1;
    }
    int (*real)(int, const char*, int, const char*, unsigned int);
    *(void**)&real = dlsym(RTLD_NEXT, "renameat2");
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    if (failing("threads")) {
        note("pthread_create refused\n");
        return EAGAIN;
    }
    int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    *(void**)&real = dlsym(RTLD_NEXT, "pthread_create");
    return real(thread, attr, start, arg);
}

ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
    if (failing("random")) {
        note("getrandom refused\n");
        errno = ENOSYS;
        return -1;
    }
    ssize_t (*real)(void*, size_t, unsigned int);
    *(void**)&real = dlsym(RTLD_NEXT, "getrandom");
    return real(buffer, length, flags);
}

ssize_t write(int fd, const void* buffer, size_t count) {
    if (count >= 65536 && failing("slow-write")) {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            /* A signal may cut the pause short: the write goes on as usual. */
            struct timespec pause = {0, 20 * 1000 * 1000};
            nanosleep(&pause, NULL);
        }
    }
    ssize_t (*real)(int, const void*, size_t);
    *(void**)&real = dlsym(RTLD_NEXT, "write");
    return real(fd, buffer, count);
}

int unlinkat(int dirfd, const char* path, int flags) {
    if (failing("unlink")) {
        note("unlinkat refused\n");
        errno = EIO;
        return -1;
    }
    int (*real)(int, const char*, int);
    *(void**)&real = dlsym(RTLD_NEXT, "unlinkat");
    return real(dirfd, path, flags);
}

long syscall(long number, ...) {
    va_list args;
    va_start(args, number);
    long a[6];
    for (int i = 0; i < 6; ++i) a[i] = va_arg(args, long);
    va_end(args);
    if (number == SYS_openat2 && failing("openat2")) {
        note("openat2 refused\n");
        errno = ENOSYS;
        return -1;
    }
    long (*real)(long, ...);
    *(void**)&real = dlsym(RTLD_NEXT, "syscall");
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* out) {
    if (failing("statx")) {
        note("statx refused\n");
        errno = ENOSYS;
        return -1;
    }
    int (*real)(int, const char*, int, unsigned int, struct statx*);
    *(void**)&real = dlsym(RTLD_NEXT, "statx");
    return real(dirfd, path, flags, mask, out);
}

/* Whether `path` lies under /proc while the shim hides it. */
static int hidden_proc(const char* path) {
    if (path == NULL || strncmp(path, "/proc/", 6) != 0 || !failing("proc")) return 0;
    note("/proc refused\n");
    errno = ENOENT;
    return 1;
}

int access(const char* path, int mode) {
    if (hidden_proc(path)) return -1;
    int (*real)(const char*, int);
    *(void**)&real = dlsym(RTLD_NEXT, "access");
    return real(path, mode);
}

/* The mode an open call carries only when it creates a file. */
#define TAKE_MODE(flags)                          \
    mode_t mode = 0;                              \
    if ((flags) & (O_CREAT | O_TMPFILE)) {        \
        va_list args;                             \
        va_start(args, flags);                    \
        mode = va_arg(args, mode_t);              \
        va_end(args);                             \
    }

int open(const char* path, int flags, ...) {
    TAKE_MODE(flags);
    if (hidden_proc(path)) return -1;
    int (*real)(const char*, int, ...);
    *(void**)&real = dlsym(RTLD_NEXT, "open");
    return real(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    TAKE_MODE(flags);
    if ((flags & O_TMPFILE) == O_TMPFILE && failing("tmpfile")) {
        note("openat O_TMPFILE refused\n");
        errno = EOPNOTSUPP;
        return -1;
    }
    int (*real)(int, const char*, int, ...);
    *(void**)&real = dlsym(RTLD_NEXT, "openat");
    return real(dirfd, path, flags, mode);
}

int chmod(const char* path, mode_t mode) {
    if (hidden_proc(path)) return -1;
    int (*real)(const char*, mode_t);
    *(void**)&real = dlsym(RTLD_NEXT, "chmod");
    return real(path, mode);
}

static ssize_t slowed_pread(int fd, void* buffer, size_t count, off_t offset, const char* name) {
    if (count >= 65536 && failing("slow-read")) {
        static int said = 0;
        if (!said) {
            said = 1;
            static const char line[] = "\n<reading back>\n";
            ssize_t ignored = write(2, line, sizeof line - 1);
            (void)ignored;
        }
        /* A signal may cut the pause short: the read goes on as usual. */
        struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    ssize_t (*real)(int, void*, size_t, off_t);
    *(void**)&real = dlsym(RTLD_NEXT, name);
    return real(fd, buffer, count, offset);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    return slowed_pread(fd, buffer, count, offset, "pread");
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    return slowed_pread(fd, buffer, count, offset, "pread64");
}
