# Runs the origin check on a table of origins, then configures the whole project with a plain-http
# origin on a real host and expects the configuration to stop with the check's message.
cmake_minimum_required(VERSION 3.25)

set(failures 0)
macro(failed what)
  message(SEND_ERROR "FAILED: ${what}")
  math(EXPR failures "${failures} + 1")
endmacro()

# origin | expected: "ok" or a piece of the message
set(cases
  "https://api.example.org|ok"
  "https://api.example.org:8443/|ok"
  "HTTPS://Api.Example.org|ok"
  "http://127.0.0.1:47300|ok"
  "http://127.200.3.4|ok"
  "http://localhost:8080|ok"
  "http://LOCALHOST|ok"
  "http://[::1]:47300|ok"
  "http://api.example.org|plain http to a host that is not loopback"
  "http://192.168.1.20:47300|plain http to a host that is not loopback"
  "http://128.0.0.1|plain http to a host that is not loopback"
  "http://127.0.0.256|plain http to a host that is not loopback"
  "http://127.0.0.1.example.org|plain http to a host that is not loopback"
  "http://localhost.example.org|plain http to a host that is not loopback"
  "http://[::2]|plain http to a host that is not loopback"
  "ws://127.0.0.1:47300|the scheme \"ws\" is refused"
  "wss://api.example.org|the scheme \"wss\" is refused"
  "ftp://api.example.org|the scheme \"ftp\" is refused"
  "http://127.0.0.1@api.example.org|is not an origin"
  "https://api.example.org/cognition-api/|is not an origin"
  "api.example.org|is not an origin"
  "|is not an origin")

foreach(variable CORVANI_SERVICE_ORIGIN CORVANI_UPDATE_ORIGIN)
  foreach(entry IN LISTS cases)
    string(FIND "${entry}" "|" bar)
    string(SUBSTRING "${entry}" 0 ${bar} origin)
    math(EXPR start "${bar} + 1")
    string(SUBSTRING "${entry}" ${start} -1 expected)
    execute_process(COMMAND ${CMAKE_COMMAND} "-D${variable}=${origin}" -P ${CHECK_MODULE}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REGEX REPLACE "[ \n]+" " " err "${err}")  # CMake wraps its messages
    if(expected STREQUAL "ok")
      if(NOT rc EQUAL 0)
        failed("${variable}=${origin} is accepted (${err})")
      endif()
    else()
      string(FIND "${err}" "${expected}" found)
      string(FIND "${err}" "${variable} is \"${origin}\"" named)
      if(rc EQUAL 0 OR found EQUAL -1 OR named EQUAL -1)
        failed("${variable}=${origin} is refused, saying \"${expected}\" and naming the setting (${err})")
      endif()
    endif()
  endforeach()
endforeach()

# The project's own configuration applies the check before anything else is looked for.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE} -B ${WORK_DIR} -G ${GENERATOR}
                        -DCORVANI_UPDATE_ORIGIN=http://update.example.org
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${WORK_DIR})
string(REGEX REPLACE "[ \n]+" " " err "${err}")
string(FIND "${err}" "CORVANI_UPDATE_ORIGIN is \"http://update.example.org\": plain http to a host that is not loopback is refused" found)
if(rc EQUAL 0 OR found EQUAL -1)
  failed("configuring with an http update origin on a real host stops, naming the rule (${err})")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} origin check(s) failed")
endif()
