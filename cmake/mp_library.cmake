# Each source folder is one library; its sources are every .cpp directly in the folder, so a
# new unit joins its library without touching this file.
set(MP_INCLUDE_DIRS ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})

function(mp_core_library name folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${MP_INCLUDE_DIRS})
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${MP_INCLUDE_DIRS})
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

function(mp_ui_library name folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${MP_INCLUDE_DIRS})
    target_link_libraries(${name} INTERFACE ${ARGN} Qt6::Widgets)
  else()
    add_library(${name} STATIC ${sources} ${headers})
    target_include_directories(${name} PUBLIC ${MP_INCLUDE_DIRS})
    target_link_libraries(${name} PUBLIC ${ARGN} Qt6::Widgets)
    # Only the page libraries declare Qt objects; moc runs for them alone.
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    mp_precompile_headers(${name} MP_UI_PCH ${MP_QT_WIDGET_HEADERS})
  endif()
endfunction()

# The Qt Widgets headers that most pages include: parsed once per target instead of once per
# source file (they were most of a page's compile time).
set(MP_QT_WIDGET_HEADERS
    <QApplication> <QCheckBox> <QComboBox> <QGridLayout> <QGroupBox> <QHBoxLayout>
    <QHeaderView> <QKeyEvent> <QLabel> <QLineEdit> <QPlainTextEdit> <QProgressBar>
    <QPushButton> <QRadioButton> <QTableWidget> <QTimer> <QVBoxLayout> <QWidget>
    <algorithm> <cstring> <functional> <memory> <string> <vector>)

# One precompiled header per kind of target: the first target of a kind builds it and the
# others reuse it (their flags are the same; their own definitions are not used in these
# headers), so the headers are parsed once for the whole build.
function(mp_precompile_headers target kind)
  get_property(donor GLOBAL PROPERTY ${kind}_DONOR)
  if(donor)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY ${kind}_DONOR ${target})
  endif()
endfunction()
