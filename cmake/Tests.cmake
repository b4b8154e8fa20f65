# Every folder tests/<name>/ holding .cpp files is one test program test_<name>.
#   ui_*     (also pulse_ui_*) run the real window under Qt's offscreen platform;
#   pulse_*  need the private PulseAudio server the PulseServer fixture starts.
# A folder with its own main.cpp links GoogleTest without gtest_main.
find_package(GTest REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Test)
include(GoogleTest)

set(TAMBLIN_PULSE_DIR ${CMAKE_BINARY_DIR}/pulse)
set(TAMBLIN_LSAN_SUPP ${CMAKE_SOURCE_DIR}/tests/lsan.supp)

file(GLOB TEST_DIRS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
foreach(dir ${TEST_DIRS})
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  get_filename_component(name ${dir} NAME)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    continue()
  endif()
  add_executable(test_${name} ${srcs})
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(test_${name} PRIVATE
    TAMBLIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TAMBLIN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(EXISTS ${dir}/main.cpp)
    target_link_libraries(test_${name} PRIVATE GTest::gtest GTest::gmock)
  else()
    target_link_libraries(test_${name} PRIVATE GTest::gtest_main GTest::gmock)
  endif()
  # One variable only: a list here would be split apart on its way to the tests.
  # The pulse_* tests find the server under TAMBLIN_BINARY_DIR/pulse themselves
  # and ui_* tests choose the offscreen platform in their main().
  set(props ENVIRONMENT "LSAN_OPTIONS=suppressions=${TAMBLIN_LSAN_SUPP}:print_suppressions=0" TIMEOUT 900)
  if(name MATCHES "(^|_)ui_")
    target_link_libraries(test_${name} PRIVATE tamblin_ui tamblin_app Qt6::Test)
  elseif(name MATCHES "^grab_")
    target_link_libraries(test_${name} PRIVATE tamblin_app)
  else()
    target_link_libraries(test_${name} PRIVATE tamblin_core)
  endif()
  # Keyers on rigctld or a CM108 start the keying guard beside the test program.
  add_dependencies(test_${name} tamblin-pttguard)
  if(name MATCHES "headless")
    add_dependencies(test_${name} tamblin)  # runs the program itself
  endif()
  if(name MATCHES "^pulse_")
    # Real-time sound: a test sharing both cores with a sanitizer build of another
    # test can drop audio and misprint, so each runs with the machine to itself.
    list(APPEND props FIXTURES_REQUIRED PulseServer RESOURCE_LOCK PulseServer RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endforeach()

# The private sound server for the pulse_* tests: a null sink whose monitor is the
# default source, on its own socket, stopped by its process id afterwards.
add_test(NAME pulse_server_start
  COMMAND ${CMAKE_SOURCE_DIR}/tests/pulse/start.sh ${TAMBLIN_PULSE_DIR})
add_test(NAME pulse_server_stop
  COMMAND ${CMAKE_SOURCE_DIR}/tests/pulse/stop.sh ${TAMBLIN_PULSE_DIR})
set_tests_properties(pulse_server_start PROPERTIES FIXTURES_SETUP PulseServer)
set_tests_properties(pulse_server_stop PROPERTIES FIXTURES_CLEANUP PulseServer)

# test_app_install installs into a temporary DESTDIR and runs the installed
# program, played from inside by a library it preloads.
add_library(tamblin_install_driver SHARED tests/app_install/driver/Driver.cpp)
target_link_libraries(tamblin_install_driver PRIVATE Qt6::Widgets)
set_target_properties(tamblin_install_driver PROPERTIES AUTOMOC ON)
add_dependencies(test_app_install tamblin tamblin_install_driver tamblin_package_files)
target_compile_definitions(test_app_install PRIVATE
  TAMBLIN_DRIVER="$<TARGET_FILE:tamblin_install_driver>" TAMBLIN_CMAKE="${CMAKE_COMMAND}")

# test_app_keying runs the built program against Hamlib's rigctld, played by the
# same driver.
add_dependencies(test_app_keying tamblin tamblin_install_driver)
target_compile_definitions(test_app_keying PRIVATE TAMBLIN_DRIVER="$<TARGET_FILE:tamblin_install_driver>")

# test_pulse_app_stuck_server runs the built program on a sound server of its
# own, which it freezes and kills, played by the same driver.
add_dependencies(test_pulse_app_stuck_server tamblin tamblin_install_driver)
target_compile_definitions(test_pulse_app_stuck_server PRIVATE
  TAMBLIN_DRIVER="$<TARGET_FILE:tamblin_install_driver>")

# The include rule between the folders refuses a forbidden include at configure time.
add_test(NAME layers_include_rule
  COMMAND ${CMAKE_SOURCE_DIR}/tests/layers/rule_test.sh ${CMAKE_SOURCE_DIR})

# The Debian package from a Release build of its own under package-release/,
# checked by lintian and appstreamcli. Its build uses both cores.
add_test(NAME package_deb_lintian
  COMMAND ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/package-release)
set_tests_properties(package_deb_lintian PROPERTIES TIMEOUT 1800 PROCESSORS 2)

# The include rule between folders refuses an include across it.
add_test(NAME layers_rule COMMAND bash ${CMAKE_SOURCE_DIR}/tests/layers/refuses.sh ${CMAKE_COMMAND})
