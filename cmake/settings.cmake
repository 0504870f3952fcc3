# Built-in settings: cache variables written into one generated header.
set(AMBERTIDE_BACKEND_URL "https://backend.ambertide.example" CACHE STRING "Backend project URL")
set(AMBERTIDE_PUBLISHABLE_KEY "publishable-key.example" CACHE STRING "Publishable API key of the backend")
set(AMBERTIDE_SITE_URL "https://ambertide.example" CACHE STRING "Base URL of the web site")
set(AMBERTIDE_APP_ID "com.ambertide.ruveriduz" CACHE STRING "Application identifier")
set(AMBERTIDE_SIGNED_OUT_SALT "ruveriduz0" CACHE STRING "User key (hash salt) while no account is signed in; 10 ASCII characters")

string(LENGTH "${AMBERTIDE_SIGNED_OUT_SALT}" _salt_length)
if(NOT _salt_length EQUAL 10)
  message(FATAL_ERROR "AMBERTIDE_SIGNED_OUT_SALT must be 10 ASCII characters")
endif()

set(AMBERTIDE_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings.h.in ${AMBERTIDE_GENERATED_DIR}/build_settings.h @ONLY)

if(MSVC)
  set(AMBERTIDE_WARNINGS /W4 /WX)
else()
  set(AMBERTIDE_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
endif()

if(AMBERTIDE_SANITIZE)
  # Every check but vptr. WebKitGTK's JavaScript engine, built without RTTI,
  # calls the libstdc++ shared_ptr members (inline, so also in our code) that
  # the window program exports; the dynamic linker binds those calls to our
  # instrumented copies, whose vptr check then fails on the engine's own
  # objects and ends the program when its collector runs. Nothing of ours is
  # at fault, and the other checks still cover every line of our code.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
endif()
