# Draws Jobstarter's icons and the pictures of the preview's image buttons with ImageMagick.
# Run as: cmake -DCONVERT=<convert> -DOUT=<folder> -P images.cmake
file(MAKE_DIRECTORY ${OUT})

function(draw output)
  execute_process(COMMAND ${CONVERT} ${ARGN} ${output} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "drawing ${output} failed: ${err}")
  endif()
endfunction()

# A page with a magnifier (the preview), and a page with a progress bar (printing).
draw(${OUT}/preview.ico -size 32x32 xc:none -fill white -stroke "#404040" -draw "rectangle 5,2 22,28"
     -fill none -stroke "#2f5f9e" -strokewidth 3 -draw "circle 19,19 19,12" -draw "line 24,24 29,29"
     -define icon:auto-resize=32,16)
draw(${OUT}/progress.ico -size 32x32 xc:none -fill white -stroke "#404040" -draw "rectangle 6,2 25,29"
     -fill "#3aa55a" -stroke none -draw "rectangle 9,20 18,24" -fill none -stroke "#808080"
     -draw "rectangle 9,20 22,24" -define icon:auto-resize=32,16)

# Each button: the same shape in four states (32 x 32, transparent background).
set(states normal hover pressed disabled)
set(colours "#2f5f9e" "#3a7bd5" "#1d3c66" "#a0a0a0")
set(shapes
    prev "polygon 21,6 9,16 21,26"
    next "polygon 11,6 23,16 11,26"
    zoomin "circle 13,13 13,5|line 19,19 27,27|line 9,13 17,13|line 13,9 13,17"
    zoomout "circle 13,13 13,5|line 19,19 27,27|line 9,13 17,13")
list(LENGTH shapes count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  list(GET shapes ${i} name)
  math(EXPR j "${i} + 1")
  list(GET shapes ${j} shape)
  string(REPLACE "|" ";" parts "${shape}")
  foreach(k RANGE 0 3)
    list(GET states ${k} state)
    list(GET colours ${k} colour)
    set(args -size 32x32 xc:none)
    if(name MATCHES "^zoom")
      list(APPEND args -fill none -stroke ${colour} -strokewidth 3)
    else()
      list(APPEND args -fill ${colour} -stroke none)
    endif()
    foreach(part ${parts})
      list(APPEND args -draw "${part}")
    endforeach()
    draw(PNG32:${OUT}/${name}_${state}.png ${args})
  endforeach()
endforeach()
