# Third-party libraries the project builds with. Each is looked up once, at configure time; one
# that is missing stops the configuration with the Debian package to install
# (./scripts/install-deps installs them all).

function(velmora_missing what package)
  message(FATAL_ERROR "${what} not found: install the Debian package ${package} "
                      "(./scripts/install-deps installs every package the project needs)")
endfunction()

# Stops unless `result` (what a find_path or find_library gave) is set and `path` exists.
function(velmora_require_found what result path package)
  if(NOT result OR NOT EXISTS "${path}")
    if(result)
      set(what "${what} (at ${result})")
    endif()
    velmora_missing("${what}" ${package})
  endif()
endfunction()

# OpenCV: Debian's split packages (libopencv-<module>-dev) ship neither CMake nor pkg-config
# files, so each module's header and library are looked up directly. Defines the imported target
# OpenCV::<module>; its headers are system headers to whoever links it. The cache variables
# VELMORA_OPENCV_<MODULE>_INCLUDE_DIR and VELMORA_OPENCV_<MODULE>_LIBRARY may point elsewhere.
function(velmora_require_opencv module)
  if(TARGET OpenCV::${module})
    return()
  endif()
  string(TOUPPER ${module} M)
  set(package libopencv-${module}-dev)
  find_path(VELMORA_OPENCV_${M}_INCLUDE_DIR opencv2/${module}.hpp PATH_SUFFIXES opencv4)
  find_library(VELMORA_OPENCV_${M}_LIBRARY opencv_${module})
  set(inc "${VELMORA_OPENCV_${M}_INCLUDE_DIR}")
  set(lib "${VELMORA_OPENCV_${M}_LIBRARY}")
  velmora_require_found("OpenCV's ${module} header opencv2/${module}.hpp" "${inc}" "${inc}/opencv2/${module}.hpp" ${package})
  velmora_require_found("OpenCV's ${module} library libopencv_${module}.so" "${lib}" "${lib}" ${package})
  add_library(OpenCV::${module} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(OpenCV::${module} PROPERTIES IMPORTED_LOCATION "${lib}" INTERFACE_INCLUDE_DIRECTORIES "${inc}")
  if(NOT module STREQUAL "core")
    set_property(TARGET OpenCV::${module} PROPERTY INTERFACE_LINK_LIBRARIES OpenCV::core)
  endif()
endfunction()

foreach(module core imgproc features2d calib3d video videoio)
  velmora_require_opencv(${module})
endforeach()

find_package(nlohmann_json 3 QUIET)
if(NOT nlohmann_json_FOUND)
  velmora_missing("nlohmann-json 3 (its CMake package nlohmann_json)" nlohmann-json3-dev)
endif()

find_package(OpenSSL QUIET COMPONENTS Crypto)
if(NOT OpenSSL_FOUND)
  velmora_missing("OpenSSL's libcrypto" libssl-dev)
endif()

find_package(Threads REQUIRED)

find_package(OpenCL QUIET)
if(NOT OpenCL_FOUND)
  velmora_missing("OpenCL (headers and the ICD loader)" "opencl-headers, ocl-icd-opencl-dev and pocl-opencl-icd")
endif()

# Libraries found through pkg-config: each module is probed on its own, so that a missing one names
# its Debian package; the modules' CMakeLists then make their imported targets as usual.
find_package(PkgConfig QUIET)
if(NOT PkgConfig_FOUND)
  velmora_missing("pkg-config" pkg-config)
endif()
set(velmora_pkg_modules
    sdl2=libsdl2-dev libturbojpeg=libturbojpeg0-dev libpng=libpng-dev exiv2=libexiv2-dev
    libraw_r=libraw-dev sqlite3=libsqlite3-dev cairo=libcairo2-dev pangocairo=libpango1.0-dev
    librsvg-2.0=librsvg2-dev)
if(BUILD_TESTING)
  list(APPEND velmora_pkg_modules libtiff-4=libtiff-dev)  # the tests' DNG writer
endif()
foreach(entry ${velmora_pkg_modules})
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 module)
  list(GET entry 1 package)
  string(MAKE_C_IDENTIFIER "VELMORA_PROBE_${module}" probe)
  pkg_check_modules(${probe} QUIET ${module})
  if(NOT ${probe}_FOUND)
    velmora_missing("${module} (pkg-config module)" ${package})
  endif()
endforeach()

if(BUILD_TESTING)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND OR NOT TARGET GTest::gmock)
    velmora_missing("GoogleTest and GoogleMock" "libgtest-dev and libgmock-dev (or configure with -DBUILD_TESTING=OFF)")
  endif()
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    velmora_missing("Google Benchmark" "libbenchmark-dev (or configure with -DBUILD_TESTING=OFF)")
  endif()
endif()

# dtl: header-only shortest edit scripts (Wu, Manber and Myers' O(NP) difference), behind kit's
# sequence difference. Defines the interface target dtl::dtl; its headers are system headers.
find_path(VELMORA_DTL_INCLUDE_DIR dtl/dtl.hpp)
velmora_require_found("dtl's header dtl/dtl.hpp" "${VELMORA_DTL_INCLUDE_DIR}" "${VELMORA_DTL_INCLUDE_DIR}/dtl/dtl.hpp" libdtl-dev)
add_library(dtl::dtl INTERFACE IMPORTED GLOBAL)
set_target_properties(dtl::dtl PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${VELMORA_DTL_INCLUDE_DIR}")
