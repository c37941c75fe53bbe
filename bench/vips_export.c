/* The export road through libvips used as a library, for scripts/bench-export, written as a libvips
 * user would write it well: the JPEGs of DIR are read sequentially, fitted to 1200 px upright with
 * vips_resize (lanczos3, gap 0: plain Lanczos-3, no box shrink first) along their stored axes, and
 * only the small result is turned upright (vips_autorot); each is saved as JPEG q85 (4:2:0, the
 * default below q90) with its metadata stripped, into OUT under the same name. THREADS pictures at
 * a time, each on one thread (libvips' own concurrency set to 1, its operation cache off: every
 * picture is new). Built by scripts/bench-export with pkg-config's flags for vips; not part of the
 * program.
 *
 *   vips_export DIR OUT THREADS */
#include <dirent.h>
#include <math.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vips/vips.h>

enum { FIT = 1200, QUALITY = 85 };

static char** names;
static size_t count;
static atomic_size_t next_index;
static const char* in_dir;
static const char* out_dir;
static atomic_int failures;

static int by_name(const void* a, const void* b) { return strcmp(*(char* const*)a, *(char* const*)b); }

/* One picture; 0 when written. */
static int export_one(const char* in_path, const char* out_path) {
  VipsImage* in = vips_image_new_from_file(in_path, "access", VIPS_ACCESS_SEQUENTIAL, NULL);
  if (!in) return -1;
  const int swap = vips_image_get_orientation_swap(in);
  const int w = vips_image_get_width(in), h = vips_image_get_height(in);
  const int uw = swap ? h : w, uh = swap ? w : h;
  double s = fmin((double)FIT / uw, (double)FIT / uh);
  if (s > 1) s = 1;
  const int tw = (int)lround(uw * s), th = (int)lround(uh * s);
  VipsImage *small = NULL, *kept = NULL, *up = NULL;
  int ok = vips_resize(in, &small, (double)(swap ? th : tw) / w, "vscale", (double)(swap ? tw : th) / h, "kernel",
                       VIPS_KERNEL_LANCZOS3, "gap", 0.0, NULL) == 0;
  /* The turn reads the small result out of order, which a sequential read cannot give: it is made
   * whole in memory first (a few megabytes). */
  if (ok && vips_image_get_orientation(small) != 1) {
    ok = (kept = vips_image_copy_memory(small)) != NULL && vips_autorot(kept, &up, NULL) == 0;
  } else if (ok) {
    up = small;
    g_object_ref(up);
  }
  ok = ok && vips_jpegsave(up, out_path, "Q", QUALITY, "strip", TRUE, NULL) == 0;
  if (up) g_object_unref(up);
  if (kept) g_object_unref(kept);
  if (small) g_object_unref(small);
  g_object_unref(in);
  return ok ? 0 : -1;
}

static void* worker(void* unused) {
  (void)unused;
  for (size_t i; (i = atomic_fetch_add(&next_index, 1)) < count;) {
    char in_path[4096], out_path[4096];
    snprintf(in_path, sizeof in_path, "%s/%s", in_dir, names[i]);
    snprintf(out_path, sizeof out_path, "%s/%s", out_dir, names[i]);
    if (export_one(in_path, out_path) != 0) {
      fprintf(stderr, "vips_export: %s: %s\n", names[i], vips_error_buffer());
      atomic_fetch_add(&failures, 1);
    }
  }
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 4 || VIPS_INIT(argv[0])) return 2;
  vips_concurrency_set(1);
  vips_cache_set_max(0);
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
