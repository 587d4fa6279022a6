-- What the Ardour 7 Lua sessions here share (hostcheck.lua for VST3, the LV2 test's
-- lv2_session.lua): the dummy backend, the session with its one stereo track and placeholder
-- region, loading that track's plug-in, and the export of the master over the region.
-- Load with dofile; it returns a table of functions.
local S = {}

S.SNAME = "t"

-- env BLOCK = engine period (default 1024), RATE = session rate for a new session (default 48000)
function S.start_backend ()
	local be = AudioEngine:set_backend ("None (Dummy)", "", "")
	assert (be, "no Dummy backend")
	be:set_buffer_size (tonumber (os.getenv ("BLOCK") or "1024"))
	return tonumber (os.getenv ("RATE") or "48000")
end

-- New session at `rate`; stereo track "T" holding one 2-ch region "input" (nsamples long, sources
-- interchange/<dir>/audiofiles/input%L.wav + input%R.wav: overwrite them with real audio before
-- exporting). Returns the track.
function S.new_session (dir, rate, nsamples)
	assert (create_session (dir, S.SNAME, rate), "create_session failed")
	print ("backend: " .. AudioEngine:current_backend_name () .. " rate " .. Session:nominal_sample_rate () .. " block " .. Session:get_block_size ())
	local t = Session:new_audio_track (2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
	-- placeholder region: bounce of the (empty) playlist creates 2 mono float WAV sources
	local r = t:bounce_range (0, nsamples, ARDOUR.InterThreadInfo (), ARDOUR.LuaAPI.nil_proc (), false, "input", false)
	assert (not r:isnil (), "bounce failed")
	-- no default 64-sample region fades: bypassed export == input, bit for bit
	r:to_audioregion ():set_fade_in_active (false)
	r:to_audioregion ():set_fade_out_active (false)
	t:playlist ():add_region (r, Temporal.timepos_t (0), 1, false)
	return t
end

-- The 'build' step: a new session with the plug-in `plug` (of `kind`, named `kindName`; `hint`
-- says why it may not be found) as the track's first insert; `apply (p)` sets its parameters,
-- `list (p, label)` prints them before and after; then the session is saved.
function S.build (dir, rate, nsamples, plug, kind, kindName, hint, list, apply)
	local t = S.new_session (dir, rate, nsamples)
	local p = ARDOUR.LuaAPI.new_plugin (Session, plug, kind, "")
	assert (not p:isnil (), kindName .. " plugin '" .. plug .. "' not found (" .. hint .. ")")
	assert (t:add_processor_by_index (p, 0, nil, true) == 0, "add_processor failed")
	list (p, "defaults")
	apply (p)
	-- parameter values reach the plug-in only in its next process call (run() for LV2), and the
	-- saved state is the plug-in's own (IComponent::getState() for VST3): without this wait the
	-- session stores the OLD values
	ARDOUR.LuaAPI.wait_for_process_callback (4, 2000)
	list (p, "after set")
	S.save ()
	print ("saved " .. dir .. "/" .. S.SNAME .. ".ardour")
	close_session ()
end

-- Loads the session; returns track "T" and its first plug-in. `missing` says why a plug-in may
-- be missing after the load.
function S.load (dir, missing)
	assert (load_session (dir, S.SNAME), "load_session failed")
	local t = Session:route_by_name ("T")
	assert (not t:isnil (), "track T missing")
	local p = t:nth_plugin (0)
	assert (not p:isnil (), "plug-in missing after load (" .. missing .. ")")
	return t, p
end

function S.save ()
	Session:save_state ("", false, false, false, false, false)
end

-- The end of the track's last region, in samples.
function S.region_end (t)
	local len = 0
	for r in t:to_track ():playlist ():region_list ():iter () do len = math.max (len, r:position ():samples () + r:length ():samples ()) end
	return len
end

-- Exports the master over [0, len) to dir/export/NAME.wav (32-bit float, the f32 preset).
function S.export (dir, len, name)
	local e = Session:simple_export ()
	assert (e:set_preset ("0f0e0d0c-1111-4222-8333-944455556666"), "export preset missing (~/.config/ardour7/export/f32.preset)")
	e:set_range (0, len)
	e:set_folder (dir .. "/export")
	assert (e:check_outputs (), "no export outputs")
	assert (e:run_export (), "export failed")
	-- Ardour 7.3's SimpleExport ignores set_name for the file name: it always writes export/export.wav
	-- the file is named after the preset's fields: "export.wav" or the track's "t.wav" depending on the install
	local ok = os.rename (dir .. "/export/export.wav", dir .. "/export/" .. name .. ".wav")
	if not ok then ok = os.rename (dir .. "/export/t.wav", dir .. "/export/" .. name .. ".wav") end
	assert (ok, "exported file not found in " .. dir .. "/export")
	print ("exported " .. len .. " samples -> " .. dir .. "/export/" .. name .. ".wav")
end

return S
