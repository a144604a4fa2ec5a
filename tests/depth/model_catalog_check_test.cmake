# The configure-time check of the model catalog (depth/model_catalog_check.cmake),
# run as the build runs it on catalog files written here: malformed ones must
# fail with their reason, good ones (the shipped catalog among them) pass.
#   cmake -DCHECK_SCRIPT=<check> -DSHIPPED_CATALOG=<file> -DWORK_DIR=<folder> -P <this file>
cmake_minimum_required(VERSION 3.25)

file(MAKE_DIRECTORY "${WORK_DIR}")
set(failures 0)
set(index 0)

# Runs the check on `catalog`; `expected` is a part of the error it must fail
# with, or "" when the catalog must pass.
function(check_file name catalog expected)
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DSTELVANO_MODEL_CATALOG=${catalog}" -P "${CHECK_SCRIPT}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    # CMake wraps its error lines: compare with the words on one line.
    string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
    set(wrong "")
    if(expected STREQUAL "")
        if(NOT result EQUAL 0)
            set(wrong "refused, but it is a valid catalog:\n${output}")
        endif()
    elseif(result EQUAL 0)
        set(wrong "accepted, but it must fail with \"${expected}\"")
    else()
        string(FIND "${output}" "${expected}" at)
        if(at EQUAL -1)
            set(wrong "failed without \"${expected}\":\n${output}")
        endif()
    endif()
    if(wrong)
        message(SEND_ERROR "${name}: ${wrong}")
        math(EXPR count "${failures} + 1")
        set(failures ${count} PARENT_SCOPE)
    endif()
endfunction()

function(check_text name expected text)
    math(EXPR next "${index} + 1")
    set(index ${next} PARENT_SCOPE)
    set(catalog "${WORK_DIR}/catalog-${next}.txt")
    file(WRITE "${catalog}" "${text}")
    check_file("${name}" "${catalog}" "${expected}")
    set(failures ${failures} PARENT_SCOPE)
endfunction()

string(REPEAT "c" 64 d)
string(REPEAT "0" 64 zero)
string(REPEAT "C" 64 upper)
string(ASCII 59 semicolon)
set(model "model a.onnx ${d} ${d}")
set(pack "pack cuda c.tar.gz ${d}")

check_file("shipped catalog" "${SHIPPED_CATALOG}" "")
check_text("every record" ""
    "# comment\r\n\n  host   example.invalid:8443\nca-file /etc/test-ca.pem\nmodel a.onnx ${d}\t${d}\r\nmodel b.onnx ${zero} ${d}")
check_text("packs of both kinds" ""
    "host a.invalid\npack cuda stelvano-cuda_1.22.0+x.tar.gz ${d}\npack\trocm r.tar.gz ${zero}\r\n${model}\n")
check_text("unknown pack kind" "line 2: CUDA is not a pack kind" "host a.invalid\npack CUDA c.tar.gz ${d}\n")
check_text("pack listed twice" "line 3: the cuda pack is listed twice"
    "host a.invalid\n${pack}\npack cuda d.tar.gz ${d}\n")
check_text("pack archive in a folder" "line 2: ../c.tar.gz is not a bare .tar.gz"
    "host a.invalid\npack cuda ../c.tar.gz ${d}\n")
check_text("pack archive not a tar.gz" "line 2: c.zip is not a bare .tar.gz" "host a.invalid\npack cuda c.zip ${d}\n")
check_text("pack archive with a query" "line 2: c.tar.gz?x=1 is not a bare"
    "host a.invalid\npack cuda c.tar.gz?x=1 ${d}\n")
check_text("pack archive named .tar.gz" "line 2: .tar.gz is not a bare" "host a.invalid\npack cuda .tar.gz ${d}\n")
check_text("upper-case pack digest" "line 2: a digest is not" "host a.invalid\npack rocm r.tar.gz ${upper}\n")
check_text("pack without a digest" "line 2: not a host, ca-file, model or pack record"
    "host a.invalid\npack rocm r.tar.gz\n")
check_text("comment with a semicolon" "" "# a${semicolon} b\nhost a.invalid\n${model}\n")
check_text("no host" "model catalog: no host" "${model}\n")
check_text("three fields" "line 2: not a host, ca-file, model or pack record" "host a.invalid\nmodel a.onnx ${d}\n")
check_text("upper-case digest" "line 2: a digest is not" "host a.invalid\nmodel a.onnx ${d} ${upper}\n")
check_text("short digest" "line 2: a digest is not" "host a.invalid\nmodel a.onnx ${d} ccc\n")
check_text("listed twice" "line 3: a.onnx is listed twice" "host a.invalid\n${model}\n${model}\n")
check_text("path in the name" "line 2: ../a.onnx is not a bare" "host a.invalid\nmodel ../a.onnx ${d} ${d}\n")
check_text("not an onnx file" "line 2: a.zip is not a bare" "host a.invalid\nmodel a.zip ${d} ${d}\n")
check_text("scheme in the host" "line 1:" "host https://a.invalid\n")
check_text("path in the host" "line 1:" "host a.invalid/models\n")
check_text("user in the host" "line 1:" "host user@a.invalid\n")
check_text("empty host" "line 1:" "host\n")
check_text("unknown record" "line 2:" "host a.invalid\nserver b.invalid\n")
check_text("semicolon in a record" "line 2: ';' is not allowed" "host a.invalid\nca-file a${semicolon}b\n")

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} catalog case(s) went wrong")
endif()
