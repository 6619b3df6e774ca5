#pragma once
// tinygltf as the host uses it: the parser only. Images stay encoded (no
// image library is compiled in) and nothing outside the file is read. Include
// tinygltf through this header only, so that every file sees the same
// configuration; TinyGltf.cpp holds the library's one implementation.
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>
