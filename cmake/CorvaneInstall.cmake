# cmake --install <build> --prefix <dir>: the programs, the project's shared
# libraries, the plug-ins, the string files, the manual and the example, and
# the desktop program's entry and icon. Layout and run paths: see the
# top-level CMakeLists.txt.

install(TARGETS corvane_app CVMeshDispatcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(cv_shared_libraries cvmath chunkfile corvane solidsim sf2)
install(TARGETS ${cv_shared_libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
set_target_properties(${cv_shared_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")

set(cv_plugins emitters daemons cvtools)
install(TARGETS ${cv_plugins} LIBRARY DESTINATION ${CV_INSTALL_PLUGINS_DIR})
set_target_properties(${cv_plugins} PROPERTIES INSTALL_RPATH "$ORIGIN/${CV_LIBDIR_FROM_PLUGINS}")

# The string files as the build lays them out beside the program.
install(DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/strings/ DESTINATION ${CV_INSTALL_DATA_DIR}/strings)
# The manual, the key-shortcut page and the release notes sit under the
# installation folder as they do in the source tree.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/manual/ DESTINATION ${CV_INSTALL_DATA_DIR}/docs/manual)
install(FILES ${PROJECT_SOURCE_DIR}/docs/Shortcuts.html "${PROJECT_SOURCE_DIR}/docs/Release Notes.html"
        DESTINATION ${CV_INSTALL_DATA_DIR}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/dam DESTINATION ${CV_INSTALL_DATA_DIR}/examples)

# The desktop entry names the installed program by its full path: a prefix
# outside PATH (/opt/..., a home folder) still starts it.
install(FILES ${PROJECT_SOURCE_DIR}/app/desktop/corvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(CODE "
  set(program \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/corvane\")
  file(READ \"${PROJECT_SOURCE_DIR}/app/desktop/corvane.desktop.in\" entry)
  string(REPLACE \"@PROGRAM@\" \"\${program}\" entry \"\${entry}\")
  set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/corvane.desktop\")
  message(STATUS \"Installing: \${target}\")
  file(WRITE \"\${target}\" \"\${entry}\")
")

if(CV_BUILD_TESTS)
  add_test(NAME InstalledProgramRunsTheSmallExample
           COMMAND ${PROJECT_SOURCE_DIR}/cmake/check-install ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/examples/dam_small)
endif()
