function test_bxmex_gateway(mexFile, echoLibrary, noEntryLibrary, oldEchoLibrary)
  % The gateway against stand-in libraries: what reaches the entry points,
  % what comes back, the refusals before and after loading, and the library
  % unloaded after every call. The echo library's first scalar picks its
  % table.
  [folder, cleanup] = bxmex_sandbox(mexFile, echoLibrary);
  library = fullfile(folder, 'libBrelox.so');

  scalars_arrive_unchanged_and_in_order();
  text_arrives_as_its_bytes();
  each_call_loads_and_unloads(library);
  results_round_to_nearest_single();
  tables_arrive_untransposed_and_cut_to_first_row();
  every_result_is_real_single();
  bad_tables_and_exceptions_are_refused_after_unloading(library);
  optional_arguments_reach_the_request_entry(library);
  wrong_optional_arguments_are_refused_before_loading(library);

  clear cleanup;
  [folder, cleanup] = bxmex_sandbox(mexFile, oldEchoLibrary);
  a_library_without_the_request_entry(fullfile(folder, 'libBrelox.so'));

  clear cleanup;
  [folder, cleanup] = bxmex_sandbox(mexFile, noEntryLibrary);
  bxmex_expect_error('Bxmex:noEntryPoint', 5, {'g.txt', 0, 0, 0, 0, 0, 0, 0});
  assert(!bxmex_is_mapped(fullfile(folder, 'libBrelox.so')), 'library without entry point left loaded');
  printf('gateway tests passed\n');
end

function varargout = call_echo(text, scalars)
  [varargout{1:5}] = Bxmex(text, scalars(1), scalars(2), scalars(3), scalars(4), scalars(5), ...
                           scalars(6), scalars(7));
end

function scalars_arrive_unchanged_and_in_order()
  scalars = [0, 2.5, -3, 1e6, 0.25, -0.5, 7];
  [r1, r2, t, r3, r4] = call_echo('abc', scalars);
  assert(double(t(1, 1:7)), scalars);
  assert(double([r1, r2, r3, r4]), scalars(2:5));

  scalars(7) = 0.1;
  [~, ~, t] = call_echo('', scalars);
  assert(t(3, 1:7), single([0, 0, 0, 0, 0, 0, 0.1 - double(single(0.1))]));
end

function text_arrives_as_its_bytes()
  long = char(repmat(32:126, 1, 5));
  cases = {
    % sent,               expected bytes
    'abc',                'abc'
    '',                   ''
    'dir name/g 1.txt',   'dir name/g 1.txt'
    long,                 long
    char(1:255),          char(1:255)
    ['ab' char(0) 'cd'],  'ab'
  };
  for k = 1:rows(cases)
    [~, ~, t] = call_echo(cases{k, 1}, zeros(1, 7));
    expected = reshape(double(cases{k, 2}), 1, []);
    assert(double(t(2, 1)) == numel(expected), 'length of text case %d', k);
    assert(isequal(double(t(2, 2:numel(expected) + 1)), expected), 'bytes of text case %d', k);
  end
end

function each_call_loads_and_unloads(library)
  for call = 1:2
    [~, ~, t] = call_echo('x', zeros(1, 7));
    assert(t(1, 8) == 1, 'call %d found the library already used', call);
    assert(!bxmex_is_mapped(library), 'library still loaded after call %d', call);
  end
end

function results_round_to_nearest_single()
  cases = [0.1, 1e300, -1e300, 1e-50, 16777217];
  expected = {single(0.1), Inf('single'), -Inf('single'), single(0), single(16777216)};
  for k = 1:numel(cases)
    r1 = call_echo('', [0, cases(k), 0, 0, 0, 0, 0]);
    assert(r1, expected{k});
  end
end

function tables_arrive_untransposed_and_cut_to_first_row()
  cases = {
    1, single([1 2; 3 4])
    2, single([1 2 3; 4 5 6; 7 8 9])
    3, zeros(0, 0, 'single')
  };
  for k = 1:rows(cases)
    [~, ~, t] = call_echo('', [cases{k, 1}, 0, 0, 0, 0, 0, 0]);
        assert(isequal(size(t), size(cases{k, 2})) && isequal(t, cases{k, 2}), 'table case %d', k);
  end
end

function every_result_is_real_single()
  for mode = [0 1 3]
    results = cell(1, 5);
    [results{:}] = call_echo('a', [mode, 1, 2, 3, 4, 5, 6]);
    for k = 1:5
      assert(class(results{k}), 'single');
      assert(isreal(results{k}) && !issparse(results{k}), 'result %d of mode %d', k, mode);
    end
    assert(cellfun(@numel, results([1 2 4 5])), [1 1 1 1]);
  end
end

function bad_tables_and_exceptions_are_refused_after_unloading(library)
  cases = {
    % mode, error
    4, 'Bxmex:badResult'          % no rows
    5, 'Bxmex:badResult'          % fewer rows than the first row's size
    6, 'Bxmex:badResult'          % a row shorter than the first
    7, 'Bxmex:libraryException'   % the entry point throws
  };
  for k = 1:rows(cases)
    err = bxmex_expect_error(cases{k, 2}, 5, {'', cases{k, 1}, 0, 0, 0, 0, 0, 0});
    assert(!bxmex_is_mapped(library), 'library still loaded after %s', cases{k, 2});
    [~, ~, t] = call_echo('', zeros(1, 7));
    assert(t(1, 8) == 1, 'library not unloaded after %s', cases{k, 2});
  end
  assert(!isempty(strfind(err.message, 'echo library asked to fail')), err.message);
end

function optional_arguments_reach_the_request_entry(library)
  numbers = {0, 2.5, -3, 1e6, 0.25, 2, 7};
  % method, seed, target RE, seconds: the flags and values that arrive
  % (row 3 of the echo's table), the method's bytes (row 2), the results.
  cases = {
    % optional arguments,                  nout, method,    row 3 (given flags and values)
    {'guided', 42, 0.01, 30},              9,    'guided',  [1 42 1 0.01 1 30]
    {[], [], [], 2.5},                     5,    [],        [0 0 0 0 1 2.5]
    {'auto'},                              6,    'auto',    [0 0 0 0 0 0]
    {'', 2^53},                            5,    [],        [1 2^53 0 0 0 0]
    {'', uint64(2^53)},                    5,    [],        [1 2^53 0 0 0 0]
    {'', int64(7)},                        5,    [],        [1 7 0 0 0 0]
    {},                                    7,    [],        [0 0 0 0 0 0]
    {[], [], NaN, -1},                     5,    [],        [0 0 1 NaN 1 -1]
  };
  for k = 1:rows(cases)
    [options, nout, method, flags] = cases{k, :};
    results = cell(1, nout);
    [results{:}] = Bxmex('abc', numbers{:}, options{:});
    t = double(results{3});
    assert(isequal(t(1, 1:10), [numbers{:}, 1, 1, 1]), 'numbers of case %d', k);
    if isempty(method)
      assert(t(2, 1) == -1, 'a method arrived in case %d', k);
    else
      assert(t(2, 1) == numel(method) && isequal(char(t(2, 2:numel(method) + 1)), method), 'method of case %d', k);
    end
    assert(isequaln(t(3, 1:6), single(flags)), 'optional values of case %d', k);
    assert(t(3, 7) == 3, 'text of case %d', k);
    assert(double([results{[1 2 4 5]}]), [2.5, -3, 1e6, 0.25]);
    assert(!bxmex_is_mapped(library), 'library still loaded after case %d', k);
  end

  % The further results: the seed (echoed as the effective sample size),
  % the runs, what stopped them (echoed from expnum) and the interval.
  names = {'runs', 'target', 'time', 'none'};
  for stopped = 0:3
    results = cell(1, 9);
    [results{:}] = Bxmex('', 0, 1, 2, 3, 4, stopped, 0, 'uniform', 2^40 + 1, 0.125, 9.5);
    assert(results{6}, 2^40 + 1);
    assert(results{7}, 4242);
    assert(results{8}, names{stopped + 1});
    assert(results{9}, [0.125, 9.5]);
    assert(cellfun(@class, results([6 7 9]), 'UniformOutput', false), {'double', 'double', 'double'});
  end
end

function wrong_optional_arguments_are_refused_before_loading(library)
  cases = {
    % optional arguments,     nout, error
    {5},                      5,    'Bxmex:badArgument'
    {{'guided'}},             5,    'Bxmex:badArgument'
    {['ab'; 'cd']},           5,    'Bxmex:badArgument'
    {[], -1},                 5,    'Bxmex:badArgument'
    {[], 1.5},                5,    'Bxmex:badArgument'
    {[], 2^53 + 2},           5,    'Bxmex:badArgument'
    % An integer seed is read exactly: through a double, 2^53 + 1 became 2^53.
    {[], uint64(2^53) + uint64(1)}, 5, 'Bxmex:badArgument'
    {[], int64(2^53) + int64(1)},   5, 'Bxmex:badArgument'
    {[], int64(-1)},          5,    'Bxmex:badArgument'
    % A NUL ends the text that C reads: 'guided' NUL 'x' read as 'guided'.
    {['guided' char(0) 'x']}, 5,    'Bxmex:badArgument'
    {[], 'seed'},             5,    'Bxmex:badArgument'
    {[], [], 'small'},        5,    'Bxmex:badArgument'
    {[], [], [], [1 2]},      5,    'Bxmex:badArgument'
    {[], [], [], 1i},         5,    'Bxmex:badArgument'
    {[], [], [], [], 5},      5,    'Bxmex:badArgument'
    {[], [], [], [], [], 3},  5,    'Bxmex:badArgument'
    {[], [], [], [], [], [], []}, 5, 'Bxmex:nargin'
    {},                       11,   'Bxmex:nargout'
  };
  for k = 1:rows(cases)
    [options, nout, id] = cases{k, :};
    bxmex_expect_error(id, nout, [{'', 0, 0, 0, 0, 0, 0, 0}, options]);
    assert(!bxmex_is_mapped(library), 'library loaded after case %d', k);
  end
  % Each refusal left nothing behind: the next call loads the library anew.
  [~, ~, t, ~, ~] = Bxmex('', 0, 0, 0, 0, 0, 0, 0, 'uniform');
  assert(t(1, 8) == 1, 'library not unloaded after the refusals');
end

function a_library_without_the_request_entry(library)
  % Eight arguments, or [] for every optional one, work as before; an
  % optional argument or result that needs BX_DLL_request is an error.
  [r1, ~, t, ~, ~] = Bxmex('', 0, 5, 0, 0, 0, 0, 0);
  assert(double(r1) == 5 && columns(t) == 8, 'the eight-argument call');
  [r1, ~, t, ~, ~] = Bxmex('', 0, 6, 0, 0, 0, 0, 0, [], [], [], []);
  assert(double(r1) == 6 && columns(t) == 8, 'the call with every optional argument skipped');
  err = bxmex_expect_error('Bxmex:noEntryPoint', 5, {'', 0, 0, 0, 0, 0, 0, 0, 'guided'});
  assert(!isempty(strfind(err.message, 'BX_DLL_request')), err.message);
  bxmex_expect_error('Bxmex:noEntryPoint', 6, {'', 0, 0, 0, 0, 0, 0, 0});
  assert(!bxmex_is_mapped(library), 'library left loaded');
end
