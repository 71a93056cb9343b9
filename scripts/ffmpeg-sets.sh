# The two sets of FFmpeg that xkd links, sourced by scripts/build-ffmpeg (the Linux build) and
# scripts/build-windows (the cross build), so that both builds are made of the same parts:
#   ffmpeg_core    the SVQ1 encoder, libswscale and libavutil: the plug-in, xkdcore and the tests;
#   ffmpeg_player  the core and libavformat and libswresample with the encoders, muxers and
#                  bitstream filters of the tool's player formats (H.264 through libx264, VP9
#                  through libvpx, Opus through libopus, AAC, FFV1, FLAC, GIF, APNG; MP4, WebM,
#                  Matroska, GIF and APNG files): the tool.
# Each script adds the options of its platform (threads, position-independent code, allocator).
# shellcheck disable=SC2034  # read by the scripts that source this file
ffmpeg_core=(--disable-avformat --disable-swresample --enable-encoder=svq1)
ffmpeg_player=(
  --enable-gpl --enable-libx264 --enable-libvpx --enable-libopus --enable-zlib
  --enable-encoder=svq1,libx264,aac,libvpx_vp9,libopus,ffv1,flac,gif,apng
  --enable-muxer=mp4,webm,matroska,gif,apng --enable-protocol=file
  --enable-bsf=vp9_superframe,aac_adtstoasc,h264_mp4toannexb
)
