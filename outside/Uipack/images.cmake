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

# Arrows of the parameter list's move buttons (16 x 16).
draw(${OUT}/up.ico -size 16x16 xc:none -fill "#2f5f9e" -draw "polygon 8,3 14,11 2,11" -define icon:auto-resize=16)
draw(${OUT}/down.ico -size 16x16 xc:none -fill "#2f5f9e" -draw "polygon 2,5 14,5 8,13" -define icon:auto-resize=16)

# The pages-per-sheet pictures: a sheet with its pages laid out, without and with borders.
foreach(layout "1;1;157" "1;2;158" "2;2;159" "3;2;160" "4;2;161" "3;3;162" "4;4;156")
  list(GET layout 0 rows)
  list(GET layout 1 cols)
  list(GET layout 2 id)
  set(args -size 54x56 xc:none -fill white -stroke "#404040" -draw "rectangle 4,2 49,53" -stroke none -fill "#3a7bd5")
  set(bargs ${args})
  math(EXPR w "40 / ${cols}")
  math(EXPR h "46 / ${rows}")
  math(EXPR lastr "${rows} - 1")
  math(EXPR lastc "${cols} - 1")
  foreach(r RANGE 0 ${lastr})
    foreach(c RANGE 0 ${lastc})
      math(EXPR x0 "7 + ${c} * ${w}")
      math(EXPR y0 "5 + ${r} * ${h}")
      math(EXPR x1 "${x0} + ${w} - 3")
      math(EXPR y1 "${y0} + ${h} - 3")
      math(EXPR ty "${y0} + 2")
      list(APPEND args -draw "rectangle ${x0},${ty} ${x1},${ty}")
      list(APPEND bargs -fill none -stroke "#808080" -draw "rectangle ${x0},${y0} ${x1},${y1}"
                        -stroke none -fill "#3a7bd5" -draw "rectangle ${x0},${ty} ${x1},${ty}")
    endforeach()
  endforeach()
  draw(${OUT}/nup${id}.ico ${args} -define icon:auto-resize=56)
  if(NOT id STREQUAL "157")
    # The bordered twin: 156 -> 762, 158 -> 757 ... 162 -> 761.
    if(id STREQUAL "156")
      set(twin 762)
    else()
      math(EXPR twin "${id} + 599")
    endif()
    draw(${OUT}/nup${twin}.ico ${bargs} -define icon:auto-resize=56)
  endif()
endforeach()

# The font list's kinds (16 x 16): 129 TrueType, 130 device font, 132 raster font, 101 a font
# known only as a file.
draw(${OUT}/font129.ico -size 16x16 xc:none -fill "#3a7bd5" -draw "rectangle 1,2 8,4" -draw "rectangle 4,2 5,12"
     -fill "#d5573a" -draw "rectangle 7,7 14,9" -draw "rectangle 10,7 11,14" -define icon:auto-resize=16)
draw(${OUT}/font130.ico -size 16x16 xc:none -fill white -stroke "#404040" -draw "rectangle 1,5 14,12"
     -stroke none -fill "#3a7bd5" -draw "rectangle 4,7 11,8" -draw "rectangle 4,10 9,10" -define icon:auto-resize=16)
draw(${OUT}/font132.ico -size 16x16 xc:none -fill "#404040" -draw "rectangle 3,2 4,13" -draw "rectangle 5,2 10,3"
     -draw "rectangle 5,7 9,8" -draw "rectangle 11,4 12,6" -define icon:auto-resize=16)
draw(${OUT}/font101.ico -size 16x16 xc:none -fill white -stroke "#404040" -draw "polygon 3,1 10,1 13,4 13,14 3,14"
     -stroke none -fill "#3a7bd5" -draw "rectangle 5,6 11,7" -draw "rectangle 7,6 8,12" -define icon:auto-resize=16)
