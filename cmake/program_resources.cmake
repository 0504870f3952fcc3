# The window program on Windows: a GUI program (no console window beside the
# tray) with its icon, version information and application manifest.
enable_language(RC)

set(AMBERTIDE_ICON_FILE ${PROJECT_SOURCE_DIR}/native/icons/ambertide.ico)
set(AMBERTIDE_MANIFEST_FILE ${AMBERTIDE_GENERATED_DIR}/ambertide-ruveriduz.manifest)
set(ambertide_program_rc ${AMBERTIDE_GENERATED_DIR}/ambertide-ruveriduz.rc)
configure_file(${ambertide_src}/app/program.manifest.in ${AMBERTIDE_MANIFEST_FILE} @ONLY)
configure_file(${ambertide_src}/app/program.rc.in ${ambertide_program_rc} @ONLY)
# The resource compiler does not report the files a script pulls in.
set_source_files_properties(${ambertide_program_rc} PROPERTIES
  OBJECT_DEPENDS "${AMBERTIDE_ICON_FILE};${AMBERTIDE_MANIFEST_FILE};${ambertide_src}/platform/win32/program_resources.h")

target_sources(ambertide-ruveriduz PRIVATE ${ambertide_program_rc})
set_target_properties(ambertide-ruveriduz PROPERTIES WIN32_EXECUTABLE TRUE)
