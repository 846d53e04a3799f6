# qv_generate_web_table(<output.cpp>)
#
# Builds the front end in web/ with Vite into this folder's web-dist, then
# runs tools/embed_assets over it to write <output.cpp>, the asset table of
# qv_assets. The Vite step reruns when a front-end source or a package file
# changes; web/node_modules comes from scripts/install-deps (npm ci).

set(QV_WEB_DIR ${CMAKE_SOURCE_DIR}/web)

if(NOT TARGET qv_embed_assets)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tools/embed_assets ${CMAKE_BINARY_DIR}/tools/embed_assets)
endif()

function(qv_generate_web_table output)
  find_program(QV_NPM npm REQUIRED)
  if(NOT EXISTS ${QV_WEB_DIR}/node_modules)
    message(FATAL_ERROR "web/node_modules is missing: run scripts/install-deps (it runs npm ci in web/)")
  endif()

  file(GLOB_RECURSE web_sources CONFIGURE_DEPENDS
    ${QV_WEB_DIR}/src/* ${QV_WEB_DIR}/public/* ${QV_WEB_DIR}/build/*)
  set(dist ${CMAKE_CURRENT_BINARY_DIR}/web-dist)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/web-build.stamp)

  # Vite writes into the build tree, so two build folders never race on one
  # output folder.
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${QV_NPM} run --silent build -- --outDir ${dist} --emptyOutDir --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    WORKING_DIRECTORY ${QV_WEB_DIR}
    DEPENDS ${web_sources}
      ${QV_WEB_DIR}/index.html ${QV_WEB_DIR}/page-render.html
      ${QV_WEB_DIR}/vite.config.js ${QV_WEB_DIR}/package.json ${QV_WEB_DIR}/package-lock.json
      # The operation catalogue is exported into the page from the native
      # side's own table, so both sides always agree on it.
      ${CMAKE_SOURCE_DIR}/src/api/operations.txt
    COMMENT "Building the front end (Vite)"
    VERBATIM)

  add_custom_command(
    OUTPUT ${output}
    COMMAND qv_embed_assets ${dist} ${output}
    DEPENDS ${stamp} qv_embed_assets
    COMMENT "Embedding the front end"
    VERBATIM)
endfunction()
