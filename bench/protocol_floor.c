/* The floor for deleting many small files: exactly quelm's steps on disk and
 * nothing else. Per file: open, write its size in one go, fsync, truncate,
 * fsync, three renames to fresh names in its folder, unlink; per folder,
 * deepest first: three renames, rmdir. No identity checks, no keystream, no
 * leases, no lookups. Usage: protocol_floor TREE */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned char buffer[1 << 20];
static unsigned long counter;

/* Three renames of `name` in `dirfd` to fresh names; returns the last one in `out`. */
static int rename_three(int dirfd, const char* name, char* out, size_t size) {
    char from[64];
    snprintf(from, sizeof from, "%s", name);
    for (int i = 0; i < 3; ++i) {
        snprintf(out, size, "q%016lx", ++counter);
        if (renameat2(dirfd, from, dirfd, out, RENAME_NOREPLACE) != 0) return -1;
        snprintf(from, sizeof from, "%s", out);
    }
    return 0;
}

static int wipe_file(int dirfd, const char* name) {
    int fd = openat(dirfd, name, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    off_t left = st.st_size;
    while (left > 0) {
        size_t n = left > (off_t)sizeof buffer ? sizeof buffer : (size_t)left;
        ssize_t w = write(fd, buffer, n);
        if (w <= 0) return -1;
        left -= w;
    }
    if (fsync(fd) != 0 || ftruncate(fd, 0) != 0 || fsync(fd) != 0) return -1;
    close(fd);
    char last[64];
    if (rename_three(dirfd, name, last, sizeof last) != 0) return -1;
    return unlinkat(dirfd, last, 0);
}

static int wipe_tree(int dirfd, const char* name) {
    int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    DIR* dir = fdopendir(fd);
    if (dir == NULL) return -1;
    char** names = NULL;
    size_t count = 0;
    struct dirent* e;
    while ((e = readdir(dir)) != NULL) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        names = realloc(names, (count + 1) * sizeof *names);
        names[count++] = strdup(e->d_name);
    }
    for (size_t i = 0; i < count; ++i) {
        struct stat st;
        if (fstatat(fd, names[i], &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
        if (S_ISDIR(st.st_mode) ? wipe_tree(fd, names[i]) : wipe_file(fd, names[i])) return -1;
        free(names[i]);
    }
    free(names);
    closedir(dir);
    char last[64];
    if (rename_three(dirfd, name, last, sizeof last) != 0) return -1;
    return unlinkat(dirfd, last, AT_REMOVEDIR);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: protocol_floor TREE\n");
        return 2;
    }
    memset(buffer, 0x5a, sizeof buffer);
    if (wipe_tree(AT_FDCWD, argv[1]) != 0) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
