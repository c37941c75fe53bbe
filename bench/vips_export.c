/* The export road through libvips used as a library, for scripts/bench: the JPEGs of DIR fitted to
 * 1200 px (vips_resize, lanczos3, gap 0, after autorotate) and saved as JPEG q85 into OUT under the
 * same names, THREADS pictures at a time, each picture on one thread (run with VIPS_CONCURRENCY=1).
 * Built by scripts/bench with pkg-config's flags for vips; not part of the program.
 *
 *   vips_export DIR OUT THREADS */
#include <dirent.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vips/vips.h>

static char** names;
static size_t count;
static atomic_size_t next_index;
static const char* in_dir;
static const char* out_dir;
static atomic_int failures;

static int by_name(const void* a, const void* b) { return strcmp(*(char* const*)a, *(char* const*)b); }

static void* worker(void* unused) {
  (void)unused;
  for (size_t i; (i = atomic_fetch_add(&next_index, 1)) < count;) {
    char in_path[4096], out_path[4096];
    snprintf(in_path, sizeof in_path, "%s/%s", in_dir, names[i]);
    snprintf(out_path, sizeof out_path, "%s/%s", out_dir, names[i]);
    VipsImage *in = NULL, *up = NULL, *out = NULL;
    int ok = (in = vips_image_new_from_file(in_path, "access", VIPS_ACCESS_SEQUENTIAL, NULL)) != NULL &&
             vips_autorot(in, &up, NULL) == 0;
    if (ok) {
      const int w = vips_image_get_width(up), h = vips_image_get_height(up);
      const double scale = 1200.0 / (w > h ? w : h);
      ok = vips_resize(up, &out, scale < 1 ? scale : 1, "kernel", VIPS_KERNEL_LANCZOS3, "gap", 0.0, NULL) == 0 &&
           vips_jpegsave(out, out_path, "Q", 85, NULL) == 0;
    }
    if (!ok) atomic_fetch_add(&failures, 1);
    if (out) g_object_unref(out);
    if (up) g_object_unref(up);
    if (in) g_object_unref(in);
  }
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 4 || VIPS_INIT(argv[0])) return 2;
  in_dir = argv[1];
  out_dir = argv[2];
  const int threads = atoi(argv[3]);
  DIR* d = opendir(in_dir);
  if (!d) return 2;
  size_t cap = 0;
  for (struct dirent* e; (e = readdir(d));) {
    const size_t len = strlen(e->d_name);
    if (len < 4 || strcmp(e->d_name + len - 4, ".jpg") != 0) continue;
    if (count == cap) names = realloc(names, (cap = cap ? 2 * cap : 256) * sizeof *names);
    names[count++] = strdup(e->d_name);
  }
  closedir(d);
  qsort(names, count, sizeof *names, by_name);
  pthread_t pool[64];
  const int n = threads < 1 ? 1 : threads > 64 ? 64 : threads;
  for (int t = 0; t < n; ++t) pthread_create(&pool[t], NULL, worker, NULL);
  for (int t = 0; t < n; ++t) pthread_join(pool[t], NULL);
  printf("vips: %zu pictures, %d failed\n", count, atomic_load(&failures));
  vips_shutdown();
  return failures ? 1 : 0;
}
