// Which OpenGL renderers count as software, so that the CPU presenter takes
// over from them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/presenter_choice.h"

namespace orbit {
namespace {

// The cases pin how IsSoftwareRenderer reads a name: "LLVMPIPE" shows case does not matter,
// llvmpipe inside a longer string still counts, an LLVM version in a hardware driver's name does
// not, and an empty name is not software.
TEST(PresenterChoiceTest, SoftwareRendererNames) {
  const struct {
    const char* renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa X11 swrast", true},
      {"Software Rasterizer", true},
      {"Google SwiftShader", true},
      {"GDI Generic", true},
      {"Microsoft Basic Render Driver", true},
      {"LLVMPIPE", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
      {"virgl", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

#if !defined(_WIN32)
// Device nodes are a POSIX notion: on Windows only the renderer's name decides.
TEST(PresenterChoiceTest, GpuDeviceNodes) {
  // Removing the folder first keeps files left from a previous run from making a node look
  // present.
  const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "orbit565_devices";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "dri");
  auto touch = [](const std::filesystem::path& path) { std::ofstream(path).put('\0'); };
  // Both an empty dri folder and a root that does not exist give false.
  EXPECT_FALSE(GpuDeviceNodePresent(root.c_str()));
  EXPECT_FALSE(GpuDeviceNodePresent((root / "missing").c_str()));
  // The by-path and controlD64 entries are not counted; only renderD128, card0, or nvidiactl at
  // the root turn the answer true.
  touch(root / "dri" / "by-path");
  touch(root / "dri" / "controlD64");
  EXPECT_FALSE(GpuDeviceNodePresent(root.c_str()));
  touch(root / "dri" / "renderD128");
  EXPECT_TRUE(GpuDeviceNodePresent(root.c_str()));
  std::filesystem::remove(root / "dri" / "renderD128");
  touch(root / "dri" / "card0");
  EXPECT_TRUE(GpuDeviceNodePresent(root.c_str()));
  // With dri gone, nvidiactl at the root is enough on its own.
  std::filesystem::remove_all(root / "dri");
  touch(root / "nvidiactl");
  EXPECT_TRUE(GpuDeviceNodePresent(root.c_str()));
  std::filesystem::remove_all(root);
}
#endif

// The first argument is a flag: "1" and "true" ask for software, "0" and "" do not. The second is
// a driver name: llvmpipe or softpipe asks even over a "0", while radeonsi and zink do not.
TEST(PresenterChoiceTest, EnvironmentRequests) {
  EXPECT_FALSE(SoftwareRenderingRequested(nullptr, nullptr));
  EXPECT_TRUE(SoftwareRenderingRequested("1", nullptr));
  EXPECT_TRUE(SoftwareRenderingRequested("true", nullptr));
  EXPECT_FALSE(SoftwareRenderingRequested("0", nullptr));
  EXPECT_FALSE(SoftwareRenderingRequested("", nullptr));
  EXPECT_TRUE(SoftwareRenderingRequested(nullptr, "llvmpipe"));
  EXPECT_TRUE(SoftwareRenderingRequested("0", "softpipe"));
  EXPECT_FALSE(SoftwareRenderingRequested(nullptr, "radeonsi"));
  EXPECT_FALSE(SoftwareRenderingRequested(nullptr, "zink"));
}

}  // namespace
}  // namespace orbit
