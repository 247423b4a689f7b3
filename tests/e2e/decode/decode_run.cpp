// skimmo-decode runs and PNG reading for the decoding tests.
#include "decode_run.h"

#include <dirent.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace decode_e2e {

bool read_png(const std::string& path, Png* png) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = p ? png_create_info_struct(p) : nullptr;
  if (!p || !info || setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(p, f);
  png_read_info(p, info);
  png->width = int(png_get_image_width(p, info));
  png->height = int(png_get_image_height(p, info));
  int type = png_get_color_type(p, info);
  int depth = png_get_bit_depth(p, info);
  const bool indexed = type == PNG_COLOR_TYPE_PALETTE && depth == 8;
  if (indexed) {
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(p, info, &colours, &count);
    png->palette.assign(768, 0);
    for (int i = 0; i < count && i < 256; ++i) {
      png->palette[size_t(i) * 3] = colours[i].red;
      png->palette[size_t(i) * 3 + 1] = colours[i].green;
      png->palette[size_t(i) * 3 + 2] = colours[i].blue;
    }
  } else {
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(p);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(p);
    if (depth == 16) png_set_strip_16(p);
    if (depth < 8) png_set_expand(p);
    png_set_strip_alpha(p);
    png_read_update_info(p, info);
  }
  size_t stride = png_get_rowbytes(p, info);
  std::vector<uint8_t> data(stride * size_t(png->height));
  std::vector<png_bytep> rows(size_t(png->height));
  for (int y = 0; y < png->height; ++y) rows[size_t(y)] = data.data() + stride * size_t(y);
  png_read_image(p, rows.data());
  png_destroy_read_struct(&p, &info, nullptr);
  std::fclose(f);
  const size_t pixels = size_t(png->width) * size_t(png->height);
  if (indexed) {
    png->indices.resize(pixels);
    for (int y = 0; y < png->height; ++y)
      std::memcpy(&png->indices[size_t(y) * size_t(png->width)], rows[size_t(y)],
                  size_t(png->width));
    png->rgb.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i)
      std::memcpy(&png->rgb[i * 3], &png->palette[size_t(png->indices[i]) * 3], 3);
  } else {
    png->rgb.resize(pixels * 3);
    for (int y = 0; y < png->height; ++y)
      std::memcpy(&png->rgb[size_t(y) * size_t(png->width) * 3], rows[size_t(y)],
                  size_t(png->width) * 3);
  }
  return true;
}

DecodeRun run_decode(const std::string& file, const std::string& out_dir, const std::string& env) {
  DecodeRun run;
  std::string command =
      env + " '" SKIMMO_BUILD_DIR "/skimmo-decode' '" + file + "' '" + out_dir + "/out.png' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  int raw = pclose(pipe);
  run.exit_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    DecodedImage image;
    int index = 0;
    char global[16] = {};
    if (std::sscanf(line.c_str(), "image %d: %d x %d at %d,%d, %d colours%15[^,]", &index,
                    &image.width, &image.height, &image.left, &image.top, &image.colours,
                    global) >= 6) {
      image.global = std::strstr(global, "global") != nullptr;
      std::string path =
          out_dir + (index == 1 ? "/out.png" : "/out-" + std::to_string(index) + ".png");
      read_png(path, &image.png);
      run.images.push_back(std::move(image));
    }
    std::sscanf(line.c_str(), "status %d", &run.status);
  }
  return run;
}

std::string corpus(const std::string& relative) {
  return std::string(SKIMMO_CORPUS_DIR) + "/" + relative;
}

bool corpus_present() {
  DIR* d = opendir(SKIMMO_CORPUS_DIR);
  if (!d) return false;
  closedir(d);
  return true;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> list_dir(const std::string& dir, const std::string& extension) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > extension.size() &&
          name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
        names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace decode_e2e
