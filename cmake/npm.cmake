# vellora_npm_install(NAME SOURCE_DIR INSTALL_DIR [NPM_ARGS]): installs the packages of
# SOURCE_DIR/package.json into INSTALL_DIR/node_modules (in the build tree) from the npm
# registry: with SOURCE_DIR/package-lock.json exactly the locked versions ("npm ci"), without
# one "npm install". package.json and the lock are copied into INSTALL_DIR first, so the source
# tree never gets a node_modules folder. The install runs again only when one of them
# changes; VELLORA_NPM_STAMP_<NAME> (in the caller's scope) is the file that marks it done, for
# other commands to depend on.
if(VELLORA_BROWSER_TESTS)
  find_program(VELLORA_NPM npm)
  if(NOT VELLORA_NPM)
    message(FATAL_ERROR "npm not found: run scripts/setup --tests (or configure with -DVELLORA_BROWSER_TESTS=OFF)")
  endif()
endif()

function(vellora_npm_install name source_dir install_dir)
  set(npm_args ${ARGN})
  if(EXISTS ${source_dir}/package-lock.json)
    set(lock_file ${source_dir}/package-lock.json)
    set(mode ci)
  else()
    set(lock_file "")
    set(mode install)
  endif()
  set(stamp ${install_dir}/${name}.stamp)
  set(inputs ${source_dir}/package.json)
  set(copies COMMAND ${CMAKE_COMMAND} -E copy ${source_dir}/package.json ${install_dir}/)
  if(lock_file)
    list(APPEND inputs ${lock_file})
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy ${lock_file} ${install_dir}/)
  endif()
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${install_dir}
    ${copies}
    COMMAND ${CMAKE_COMMAND} -E env npm_config_update_notifier=false npm_config_fund=false
            npm_config_audit=false
            ${VELLORA_NPM} ${mode} --ignore-scripts --no-audit --no-fund ${npm_args}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    WORKING_DIRECTORY ${install_dir}
    DEPENDS ${inputs}
    COMMENT "npm ${mode}: ${source_dir}/package.json into ${install_dir}/node_modules"
    VERBATIM)
  set(VELLORA_NPM_STAMP_${name} ${stamp} PARENT_SCOPE)
endfunction()
