# FFmpeg, in two sets: xkd_ffmpeg_core (the SVQ1 encoder, libswscale, libavutil), which xkdcore and
# so the plug-in link, and xkd_ffmpeg_player (the core and libavformat, libswresample and the
# player formats' encoders), which the tool links. xkd_ffmpeg is the one xkdcore names: it stands
# for the player set in a target whose XKD_PLAYER_FFMPEG property is on (the tool and the tests of
# the player formats), so that no program links two copies of FFmpeg, and for the core set
# elsewhere. XKD_PLAYER_FFMPEG_FOUND says whether the player set is there.
#
# On Linux both are xkd's own static build (scripts/build-ffmpeg, run here, built once into
# ${XKD_CACHE:-~/.cache/xkd}): Debian's shared libavcodec brings about a hundred libraries into
# every process, each bound at its start. On Windows they are the core/ and player/ folders of
# the cross prefix (scripts/build-windows), whose codec libraries (libx264, libvpx, libopus) sit
# in its lib/. XKD_SYSTEM_FFMPEG=ON links the system's shared libraries instead.
option(XKD_SYSTEM_FFMPEG "Link the system's shared FFmpeg libraries instead of xkd's own build" OFF)

add_library(xkd_ffmpeg_core INTERFACE)
add_library(xkd_ffmpeg_player INTERFACE)

# The compile and link flags of MODULES from the pkg-config files of one FFmpeg set alone (with
# those of the folder XKD_DEPS_PREFIX names, for the codec libraries it links, on Windows), with
# its libraries named by path, so that no other library folder on a link line can put the
# system's shared FFmpeg in their place.
function(xkd_own_ffmpeg target dir)
  set(search ${dir}/lib/pkgconfig)
  if(XKD_DEPS_PREFIX)
    string(APPEND search ":${XKD_DEPS_PREFIX}/lib/pkgconfig")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${search} PKG_CONFIG_PATH=
      ${PKG_CONFIG_EXECUTABLE} --cflags-only-I --libs ${ARGN}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${dir} lacks the pkg-config files of ${ARGN}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  foreach(flag IN LISTS flags)
    if(flag MATCHES "^-I(.*)")
      target_include_directories(${target} SYSTEM INTERFACE ${CMAKE_MATCH_1})
    elseif(NOT flag MATCHES "^-L")
      string(REGEX REPLACE "^-l" "${dir}/lib/lib" archive "${flag}.a")
      string(REGEX REPLACE "^-l" "${XKD_DEPS_PREFIX}/lib/lib" codec "${flag}.a")
      if(EXISTS ${archive})
        target_link_libraries(${target} INTERFACE ${archive})
      elseif(XKD_DEPS_PREFIX AND EXISTS ${codec})
        target_link_libraries(${target} INTERFACE ${codec})
      else()
        target_link_libraries(${target} INTERFACE ${flag})
      endif()
    endif()
  endforeach()
endfunction()

if(XKD_SYSTEM_FFMPEG)
  pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libswscale libavutil)
  target_link_libraries(xkd_ffmpeg_core INTERFACE PkgConfig::FFMPEG)
  pkg_check_modules(PLAYER_FFMPEG IMPORTED_TARGET libavformat libswresample libavcodec libswscale
    libavutil)
  set(XKD_PLAYER_FFMPEG_FOUND ${PLAYER_FFMPEG_FOUND})
  if(PLAYER_FFMPEG_FOUND)
    target_link_libraries(xkd_ffmpeg_player INTERFACE PkgConfig::PLAYER_FFMPEG)
  endif()
elseif(WIN32)
  xkd_own_ffmpeg(xkd_ffmpeg_core ${XKD_DEPS_PREFIX}/core libavcodec libswscale libavutil)
  xkd_own_ffmpeg(xkd_ffmpeg_player ${XKD_DEPS_PREFIX}/player libavformat libswresample libavcodec
    libswscale libavutil)
  set(XKD_PLAYER_FFMPEG_FOUND ON)
else()
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-ffmpeg
    OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "xkd's own FFmpeg could not be built (above: why); -DXKD_SYSTEM_FFMPEG=ON "
      "links the system's shared FFmpeg libraries instead")
  endif()
  message(STATUS "FFmpeg: ${prefix}")
  xkd_own_ffmpeg(xkd_ffmpeg_core ${prefix}/core libavcodec libswscale libavutil)
  xkd_own_ffmpeg(xkd_ffmpeg_player ${prefix}/player libavformat libswresample libavcodec
    libswscale libavutil)
  # The allocator the build's av_malloc calls (--malloc-prefix=xkd_codec_), after the archives
  # on every link line so that their calls find it.
  add_library(xkd_codec_memory STATIC ${CMAKE_SOURCE_DIR}/src/movie/platform/codec_memory.cpp)
  target_link_libraries(xkd_ffmpeg_core INTERFACE xkd_codec_memory)
  target_link_libraries(xkd_ffmpeg_player INTERFACE xkd_codec_memory)
  set(XKD_PLAYER_FFMPEG_FOUND ON)
endif()

add_library(xkd_ffmpeg INTERFACE)
target_link_libraries(xkd_ffmpeg INTERFACE
  "$<IF:$<BOOL:$<TARGET_PROPERTY:XKD_PLAYER_FFMPEG>>,xkd_ffmpeg_player,xkd_ffmpeg_core>")
