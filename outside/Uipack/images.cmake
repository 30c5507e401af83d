# Draws the icons and bitmaps of Uipack with ImageMagick, so that no picture file is kept in
# the sources. Run as: cmake -DCONVERT=<convert> -DOUT=<folder> -P images.cmake
file(MAKE_DIRECTORY ${OUT})

function(draw output)
  execute_process(COMMAND ${CONVERT} ${ARGN} ${output} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "drawing ${output} failed: ${err}")
  endif()
endfunction()

# The driver's icon: a printer with a sheet coming out, at 32, 24 and 16 pixels.
draw(${OUT}/driver.ico -size 48x48 xc:none
     -fill "#2f5f9e" -draw "roundrectangle 3,15 44,35 4,4"
     -fill white -stroke "#404040" -draw "rectangle 12,4 35,16"
     -draw "rectangle 12,29 35,45" -stroke none
     -fill "#2f5f9e" -draw "rectangle 15,34 32,35" -draw "rectangle 15,39 28,40"
     -fill "#7fd36b" -draw "rectangle 37,19 40,21"
     -define icon:auto-resize=32,24,16)

# Page orientation icons of the property sheet.
draw(${OUT}/portrait.ico -size 32x32 xc:none -fill white -stroke "#404040"
     -draw "polygon 8,2 20,2 25,7 25,30 8,30" -fill "#3a7bd5" -stroke none
     -draw "rectangle 11,10 22,11" -draw "rectangle 11,14 22,15" -draw "rectangle 11,18 19,19"
     -define icon:auto-resize=32,16)
draw(${OUT}/landscape.ico -size 32x32 xc:none -fill white -stroke "#404040"
     -draw "polygon 2,8 25,8 30,13 30,25 2,25" -fill "#3a7bd5" -stroke none
     -draw "rectangle 6,13 24,14" -draw "rectangle 6,17 24,18" -draw "rectangle 6,21 18,22"
     -define icon:auto-resize=32,16)
draw(${OUT}/landscape2.ico -size 32x32 xc:none -fill white -stroke "#404040"
     -draw "polygon 2,8 25,8 30,13 30,25 2,25" -fill "#d5803a" -stroke none
     -draw "rectangle 6,13 24,14" -draw "rectangle 6,17 24,18" -draw "rectangle 6,21 18,22"
     -define icon:auto-resize=32,16)

# Six pictures of a filled-in form, one colour each, for the cover-page form list.
set(colours "#3a7bd5" "#d5573a" "#3aa55a" "#8e5ad5" "#d5a83a" "#3ab0c0")
set(n 788)
foreach(colour ${colours})
  draw(BMP3:${OUT}/form${n}.bmp -size 80x104 xc:white -fill "${colour}" -draw "rectangle 0,0 79,17"
       -fill "#c8c8c8" -draw "rectangle 8,28 71,31" -draw "rectangle 8,38 60,41"
       -draw "rectangle 8,48 71,51" -draw "rectangle 8,58 50,61"
       -fill none -stroke "${colour}" -draw "rectangle 8,72 71,95"
       -stroke "#808080" -draw "rectangle 0,0 79,103" -type TrueColor)
  math(EXPR n "${n} + 1")
endforeach()

# The sample picture of the dithering preview: soft colour bands and a grey ramp.
draw(BMP3:${OUT}/sample.bmp -size 96x96 "gradient:#ffd27f-#2f5f9e"
     -fill "#e04040" -draw "circle 30,34 30,14" -fill "#40a040" -draw "rectangle 52,20 84,52"
     "(" -size 24x96 gradient:white-black -rotate 90 ")" -gravity south -composite
     -type TrueColor)
