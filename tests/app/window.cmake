# The main and options windows: driven offscreen with real clips and real mouse events, and the
# whole program under a private X server with real pointer clicks.
if(TARGET trelvix_window)
  add_library(trelvix_window_harness STATIC ${CMAKE_CURRENT_LIST_DIR}/window_harness.cpp)
  target_link_libraries(trelvix_window_harness PUBLIC trelvix::window trelvix::fixtures
                        trelvix::testsupport Qt6::Test GTest::gtest PRIVATE trelvix_warnings)
  trelvix_add_gtest(window_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_main.cpp
            ${CMAKE_CURRENT_LIST_DIR}/window_workflow_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/window_progress_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/window_subtitle_track_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/window_queue_test.cpp
    LIBS trelvix_window_harness trelvix::profile
    LABELS threads
    OWN_MAIN)
endif()

if(TARGET trelvix-iphone)
  trelvix_add_gtest(window_x11_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_x11_test.cpp
    LIBS trelvix::fixtures Qt6::Gui
    LABELS e2e)
  add_dependencies(window_x11_tests trelvix-iphone)
  target_compile_definitions(window_x11_tests PRIVATE
                             TRELVIX_WINDOW_PROGRAM="$<TARGET_FILE:trelvix-iphone>")
  # The phone button's code read from the screen, the page fetched with libcurl.
  target_link_libraries(window_x11_tests PRIVATE trelvix_serve_testsupport)
endif()

if(TARGET trelvix_window)
  trelvix_add_gtest(window_presenter_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_presenter_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/window_queue_presenter_test.cpp
    LIBS trelvix::window)
endif()

# The window under a headless Wayland compositor (skipped where weston is missing).
if(TARGET trelvix_window)
  trelvix_add_gtest(window_wayland_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_wayland_test.cpp
    LIBS trelvix_window_harness
    LABELS e2e
    OWN_MAIN)
endif()

# The phone button, offscreen: the code over the preview, the server behind it.
if(TARGET trelvix_window AND TARGET trelvix_serve_testsupport)
  trelvix_add_gtest(window_phone_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_main.cpp ${CMAKE_CURRENT_LIST_DIR}/window_phone_test.cpp
    LIBS trelvix_window_harness trelvix_serve_testsupport
    LABELS threads
    OWN_MAIN)
endif()
