;;;; A Lisp program that serves and calls Test.Relay. Usage: sbcl --script peer.lisp <kernel> <glue>
;;;; It evaluates the forms on its standard input and prints each result on a line.
;;;;
;;;; Test.Relay has one method, Pass(long integer, pickle of a text) -> the same two.

(mapc #'load-shared-object (rest sb-ext:*posix-argv*))
(load (merge-pathnames "host.lisp" *load-truename*))
(start-host)

(defconstant +quit+ 1)
(defconstant +request+ 2)
(defconstant +in+ 1)

(defvar *language* (c unsigned-int "wex_RegisterLanguage" (c long "wexlisp_Strdup" (:text "Lisp"))))
(defvar *type*)
(defvar *method*)

(defun type-id (name) (c long "wexlisp_GetTypeUID" (:text name)))

(c void "wexlisp_Acquire_otmu")
(setf *type* (must long "wex_DefineObjectType"
                   (:text "Test.Relay") 0 (:text "IDL:Test/Relay:1.0") 0 0 0 0 1 0 0)
      *method* (must long "wex_DefineMethod" *type* 0 (:text "Pass") 1 0 0 0 0 2 (type-id "long integer")))
(must int "wex_DefineMethodArg" *method* 0 (:text "number") 0 +in+ (type-id "long integer"))
(must int "wex_DefineMethodArg" *method* 1 (:text "pickle") 0 +in+ (type-id "pickle"))
(c void "wexlisp_Release_otmu")

;;; Values. Over Sun RPC a pickle is a sequence of bytes.

(defun pickle (text)
  (let ((call (must long "wexlisp_StartPickle")))
    (must int "wex_WritePickle" call 0 (type-id "wex.CString"))
    (must int "wexlisp_OutputString" call (:text text) (length text) 0 0 0)
    (must long "wexlisp_EndFormPickle" call)))

(defun unpickle (pickle)
  (let ((call (must long "wexlisp_CreateCallStruct")))
    (assert (string= (must c-string "wexlisp_PickleTypeUID" pickle) (text-at (type-id "wex.CString"))))
    (must int "wexlisp_ReadPickle" call pickle)
    (c void "wexlisp_FreeByteVector" pickle)
    (prog1 (must c-string "wexlisp_InputString" call 0) (must void "wexlisp_EndDecodePickle" call))))

(defun read-values (call)
  (with-cells (high low)
    (must int "wexlisp_InputLongInteger" call high low)
    (list (+ (ash (signed-cell high) 32) (cell low))
          (unpickle (must long "wexlisp_InputByteSequence" call 0)))))

(defun write-values (call number text)
  (let ((pickle (pickle text)))
    (must int "wexlisp_OutputLongInteger" call (ash number -32) (ldb (byte 32 0) number))
    (must int "wexlisp_OutputByteSequence" call pickle 0)
    (c void "wexlisp_FreeByteVector" pickle)))

;;; The server, which negates the number and gives the text back in capitals.

(defvar *port*)
(defvar *listener*)
(defvar *closing* nil)

(defun serve-pass (call)
  (with-cells (type)
    (let ((target (must long "wexlisp_InputObjectID" call type *type* 1)))
      (assert (= (cell type) *type*))
      (c void "wex_ExitServer" (c long "wex_ServerOfObject" target) *type*)))
  (destructuring-bind (number text) (read-values call)
    (must int "wex_RequestRead" call)
    (sb-ext:gc)
    (must int "wex_BeginReply" call 0 0)
    (write-values call (- number) (string-upcase text))
    (must int "wex_FinishReply" call)))

(defun serve-request (call connection)
  "False once the connection is to be given up."
  (with-cells (initialised type method-name type-name serial)
    (let ((result (must unsigned-int "wexlisp_ReceiveRequest"
                        call initialised connection type method-name type-name serial)))
      (when (= result +request+)
        (assert (string= (text-at (cell method-name)) "Pass"))
        (serve-pass call))
      (unless (zerop (cell initialised)) (must void "wex_FinishCall" call))
      (/= result +quit+))))

(defun serve-connection (connection)
  (let ((call (must long "wexlisp_CreateCallStruct")))
    (loop while (and (plusp (c int "wex_BlockingWaitForInputOnConnection" connection 0))
                     (serve-request call connection)))
    (must int "wex_DoneServingConnection" connection)
    (c void "wexlisp_FreeCStruct" call)))

(defun listen-until-closing ()
  (loop until *closing*
        do (must int "wex_WaitForPortConnectionRequest" *port*)
           (let ((connection (c long "wexlisp_HandleNewConnection" *port*)))
             (unless (zerop connection) (spawn (lambda () (serve-connection connection)))))))

(defun transport-info (layers)
  (let* ((count (length layers))
         (tinfo (must long "wexlisp_CreateTransportInfo"
                      count (reduce #'+ layers :key #'length) (:text (first layers)))))
    (loop for layer in (rest layers) for index from 1
          do (c void "wexlisp_AddTransportInfo" tinfo count index (:text layer)))
    tinfo))

(defun serve (&rest layers)
  "Serves an object over these transports, and returns its string binding handle."
  (let* ((server (must long "wex_CreateTrueServer" (c long "wexlisp_Strdup" (:text "lisp")) 0 *language*))
         (object (c long "wex_FindOrCreateTrueObject" (:text "relay") server *type* 2)))
    (c void "wex_ExitServer" server (c long "wexlisp_getRootClass"))
    (setf *port* (must long "wex_CreatePort" server (:text "sunrpc") (transport-info layers) 0)
          *listener* (spawn #'listen-until-closing))
    (c void "wex_EnterServer" server *type*)
    (prog1 (c c-string "wex_SBHOfObject" object) (c void "wex_ExitServer" server *type*))))

(defun close-port-under-its-listener ()
  (loop until (plusp (car *readers*)) do (sleep 1/1000))
  (setf *closing* t)
  (c void "wex_ClosePort" *port*)
  (sb-thread:join-thread *listener*)
  (must int "wex_DoneWithPort" *port*)
  "closed")

;;; The client.

(defun watch (connection)
  (unless (zerop connection) (spawn (lambda () (must int "wex_OutgoingConnectionThreadProc" connection)))))

(defun pass (handle number text)
  (let* ((object (must long "wex_ObjectOfSBH" (:text handle) *type*))
         (server (c long "wex_ServerOfObject" object))
         (call (must long "wexlisp_CreateCallStruct")))
    (c void "wex_RegisterLanguageSpecificObject" object 2 *language*)
    (c void "wex_ExitServer" server *type*)
    (with-cells (connection exception retry)
      (must int "wex_StartCall" call server *type* *method* *language* 0 connection)
      (watch (cell connection))
      (must int "wex_StartRequest" call 0)
      (c void "wex_EnterServer" server *type*)
      (must void "wex_OutputObjectID" call object 1 *type*)
      (write-values call number text)
      (must int "wex_FinishRequest" call)
      (assert (= 0 (must int "wexlisp_GetReply" call exception retry connection)
                 (cell exception) (cell retry))))
    (prog1 (read-values call)
      (must int "wex_ReplyRead" call)
      (must void "wex_FinishCall" call)
      (c void "wexlisp_FreeCStruct" call))))

(defun wait-in-vain (milliseconds)
  "Waits on a condition that nobody notifies, so that only an alarm of ours can end the wait."
  (let ((mutex (c long "wex_CreateMutex" (:text "test") (:text "mutex")))
        (condition (must long "wex_CreateCondition" (:text "test") (:text "condition")))
        (end (+ (floor (* (now) 1000)) milliseconds)))
    (with-cells (limit)
      (setf (sb-sys:sap-ref-32 (sb-sys:int-sap limit) 0) (floor end 1000)
            (sb-sys:sap-ref-32 (sb-sys:int-sap limit) 4) (mod end 1000))
      (c void "wex_AcquireMutex" mutex)
      (let ((err (c long "wexfranz_CreateErrorStruct")))
        (c int "wex_CMWait2Full" condition mutex mutex limit err 0 0)
        (check err "wex_CMWait2Full"))
      (c void "wex_ReleaseMutex" mutex))
    (if (>= (* (now) 1000) end) "timed out" "too early")))

(loop for form = (read *standard-input* nil) while form
      do (format t "~a~%" (eval form))
         (finish-output))
