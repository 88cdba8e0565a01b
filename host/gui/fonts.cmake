# Built-in fonts of the GUI kit: public-domain bitmap faces of the X11 "misc"
# collection (Debian package xfonts-base), converted into kit font records at
# build time. Included from host/CMakeLists.txt.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PANEL_FONT_DIR /usr/share/fonts/X11/misc CACHE PATH "folder of the X11 misc PCF fonts")

# panel_gui_font(<file stem> <symbol> <pcf name> [extra converter arguments])
function(panel_gui_font stem symbol pcf)
  if(NOT EXISTS ${PANEL_FONT_DIR}/${pcf})
    message(FATAL_ERROR "font ${PANEL_FONT_DIR}/${pcf} missing: install the Debian package xfonts-base (./panel does)")
  endif()
  set(out ${CMAKE_BINARY_DIR}/generated/host/gui/font_${stem}.cpp)
  set(script ${PROJECT_SOURCE_DIR}/host/gui/fonts/pcf_to_font.py)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/host/gui
    COMMAND Python3::Interpreter ${script} ${PANEL_FONT_DIR}/${pcf} ${out} ${symbol} ${ARGN}
    DEPENDS ${script} ${PANEL_FONT_DIR}/${pcf}
    COMMENT "Converting font ${pcf}"
    VERBATIM)
  target_sources(panelhost PRIVATE ${out})
endfunction()

panel_gui_font(sys SysFont 7x13.pcf.gz)
panel_gui_font(7x14 host::gui::Face7x14 7x14.pcf.gz)
# 9x15 stands for the 16-pixel size with one row of leading.
panel_gui_font(9x15 host::gui::Face9x15 9x15.pcf.gz --height 16)
panel_gui_font(9x18 host::gui::Face9x18 9x18.pcf.gz)
